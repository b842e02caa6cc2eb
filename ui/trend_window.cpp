#include "ui/trend_window.h"

#include "common/save_folder.h"
#include "monitor/status_sample.h"
#include "ui/language.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QStyleOptionGraphicsItem>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace qrw {

namespace {

constexpr int default_span_minutes = 10;
// The line is thinned, and drawn as it grows, by columns of the plot this
// many pixels wide: at most two points a column, at most one a pixel.
constexpr int column_pixels = 2;
// A pane's tail holds the newest columns from a multiple of tail_columns
// on. A tick changes the tail, and every repaint of the line draws it
// whole, so the tail stays short; when it moves on, its finished columns
// are drawn into the pane's picture of the finished line.
constexpr int tail_columns = 2;
// Should no point of a later column come, the points of the newest column
// are drawn this long after the column ends (a little over one poll tick).
constexpr auto column_grace = std::chrono::milliseconds(1000);

struct PaneLook {
    QStringView name; // the field name, as the main window labels it
    QStringView unit;
    QColor colour;
    int decimals;
};
// The DC input pane takes its title from the language table.
const std::array<PaneLook, TrendWindow::pane_count> pane_looks{{
    {u"Vout", u"V", QColor(192, 64, 0), 1},
    {u"Iout", u"mA", QColor(0, 96, 192), 1},
    {u"DC", u"V", QColor(0, 128, 0), 2},
}};

constexpr std::array<double TrendPoint::*, TrendWindow::pane_count> pane_values{
    &TrendPoint::output_voltage, &TrendPoint::output_current, &TrendPoint::dc_input};

int columns_of(qreal plot_width)
{
    return std::max(1, int(plot_width) / column_pixels);
}

double value_of(const TrendPoint& point, int pane)
{
    return point.*pane_values[std::size_t(pane)];
}

} // namespace

// Each chart's margins before the panes are lined up (align_plots()).
const QMargins chart_margins(4, 2, 8, 2);

// A pane's line as the chart draws a line series (the same pen, points, clip
// and rendering), shown at the series' level of the chart: the finished
// columns drawn once into a picture of the plot, and the tail over it. A
// repaint copies the part of the picture it needs and draws the tail; the
// picture is drawn again only when the axes or the plot change.
class TrendWindow::FinishedLine : public QGraphicsItem {
    static constexpr qreal series_level = 4;

public:
    explicit FinishedLine(QChart* chart) : QGraphicsItem(chart)
    {
        setFlag(ItemUsesExtendedStyleOption);
        // The level the chart gives its series: above the grid and the axes.
        setZValue(series_level);
    }

    int type() const override { return finished_line_type; }
    QRectF boundingRect() const override { return bounds_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        // On a screen of another pixel ratio the picture is drawn again for
        // it; meanwhile the one there is scaled.
        if (widget && widget->devicePixelRatioF() != image_.devicePixelRatio() && ratio_changed &&
            !redraw_asked_) {
            redraw_asked_ = true;
            ratio_changed();
        }
        const QRectF exposed = option->exposedRect.intersected(bounds_);
        if (image_.isNull() || exposed.isEmpty())
            return;
        const qreal ratio = image_.devicePixelRatio();
        painter->drawImage(
            exposed, image_,
            QRectF((exposed.topLeft() - bounds_.topLeft()) * ratio, exposed.size() * ratio));
        if (tail_.size() > 1) {
            painter->save();
            draw_segments(*painter, plot_.topLeft(), Qt::IntersectClip, tail_, 0);
            painter->restore();
        }
    }

    // Starts an empty picture for the plot `plot` (in the chart's
    // coordinates) over the values `domain`, as the chart lays them out now.
    void restart(const QRectF& plot, const QRectF& domain, const QPen& pen,
                 QPainter::RenderHints hints, qreal ratio)
    {
        redraw_asked_ = false;
        plot_ = plot;
        domain_ = domain;
        pen_ = pen;
        hints_ = hints;
        // Whole pixels around the plot, and one more each side for the line
        // drawn along an edge.
        const QRectF around = QRectF(plot.toAlignedRect()).adjusted(-1, -1, 1, 1);
        if (around != bounds_)
            prepareGeometryChange();
        bounds_ = around;
        const QSize pixels = (bounds_.size() * ratio).toSize();
        if (image_.size() != pixels || image_.devicePixelRatio() != ratio) {
            image_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            image_.setDevicePixelRatio(ratio);
        }
        image_.fill(Qt::transparent);
        update();
    }

    // Draws the segments of `values` (time in milliseconds, value) that end
    // at index `from` or later into the picture.
    void draw(const QList<QPointF>& values, qsizetype from)
    {
        if (values.size() < 2 || from >= values.size() || image_.isNull())
            return;
        QPainter painter(&image_);
        draw_segments(painter, plot_.topLeft() - bounds_.topLeft(), Qt::ReplaceClip, values, from);
    }

    // The line's newest points, drawn over the picture at each repaint, as
    // the chart would draw them as a series. The caller repaints where they
    // changed.
    void set_tail(QList<QPointF> values) { tail_ = std::move(values); }
    const QList<QPointF>& tail() const { return tail_; }

    // Where the chart draws `value`, in the chart's coordinates.
    QPointF position(const QPointF& value) const { return plot_.topLeft() + in_plot(value); }

    const QRectF& plot() const { return plot_; }
    std::function<void()> ratio_changed;

private:
    QPointF in_plot(const QPointF& value) const
    {
        const qreal per_x = plot_.width() / domain_.width();
        const qreal per_y = plot_.height() / domain_.height();
        return QPointF((value.x() - domain_.left()) * per_x,
                       (value.y() - domain_.top()) * -per_y + plot_.height());
    }

    // Draws segments as the chart draws a series: in the plot's coordinates,
    // with the plot's top left at `at` on `painter`, clipped to the plot
    // widened to the whole pixels it touches.
    void draw_segments(QPainter& painter, const QPointF& at, Qt::ClipOperation clip_operation,
                       const QList<QPointF>& values, qsizetype from) const
    {
        painter.setRenderHints(hints_);
        painter.translate(at);
        QRectF clip(QPointF(0, 0), plot_.size());
        const qreal left = plot_.left() - int(plot_.left());
        const qreal top = plot_.top() - int(plot_.top());
        const qreal right = (clip.width() + 0.5) - int(clip.width() + 0.5);
        const qreal bottom = (clip.height() + 0.5) - int(clip.height() + 0.5);
        clip.adjust(-left, -top, std::max(left, right), std::max(top, bottom));
        painter.setClipRect(clip, clip_operation);
        painter.setPen(pen_);
        painter.setBrush(Qt::NoBrush);
        QPointF previous = in_plot(values[std::max<qsizetype>(0, from - 1)]);
        for (qsizetype i = std::max<qsizetype>(1, from); i < values.size(); ++i) {
            const QPointF next = in_plot(values[i]);
            painter.drawLine(QLineF(previous, next));
            previous = next;
        }
    }

    QList<QPointF> tail_;
    QRectF bounds_; // in the chart's coordinates, on whole pixels
    QRectF plot_;
    QRectF domain_; // x: time in milliseconds, y: value, from the lowest
    QPen pen_;
    QPainter::RenderHints hints_;
    QImage image_;
    bool redraw_asked_ = false;
};

TrendWindow::TrendWindow(std::function<bool()> chinese, MessageService& messages, QWidget* parent)
    : QWidget(parent, Qt::Window), chinese_(std::move(chinese)), messages_(messages)
{
    setObjectName(QStringLiteral("trend"));
    choose_save_file = [this](const QString& title, const QString& suggested,
                              const QString& filter) {
        return QFileDialog::getSaveFileName(this, title, suggested, filter);
    };

    pause_ = new QPushButton(this);
    pause_->setCheckable(true);
    span_label_ = new QLabel(this);
    span_ = new QComboBox(this);
    for (int minutes : spans_minutes)
        span_->addItem(QString(), minutes);
    span_label_->setBuddy(span_);
    save_image_ = new QPushButton(this);
    save_data_ = new QPushButton(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(pause_);
    bar->addSpacing(12);
    bar->addWidget(span_label_);
    bar->addWidget(span_);
    bar->addStretch(1);
    bar->addWidget(save_image_);
    bar->addWidget(save_data_);

    chart_area_ = new QWidget(this);
    auto* stack = new QVBoxLayout(chart_area_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (int pane = 0; pane < pane_count; ++pane) {
        PaneParts& parts = panes_[pane];
        auto* chart = new QChart;
        chart->legend()->hide();
        chart->setMargins(chart_margins);
        chart->setBackgroundRoundness(0);
        // A plain white behind the plot: the theme's gradient is filled anew
        // under every repainted rectangle.
        chart->setBackgroundBrush(Qt::white);
        parts.time_axis = new QDateTimeAxis(chart);
        parts.value_axis = new QValueAxis(chart);
        parts.value_axis->setTickCount(5);
        parts.value_axis->setLabelFormat(QStringLiteral("%.%1f").arg(pane_looks[pane].decimals));
        chart->addAxis(parts.time_axis, Qt::AlignBottom);
        chart->addAxis(parts.value_axis, Qt::AlignLeft);
        // Axis and grid lines of width 0 are drawn one pixel wide, as the
        // theme's of width 1 are; but the scene finds their bounds without
        // stroking each line again at every repaint.
        for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(parts.time_axis),
                                    static_cast<QAbstractAxis*>(parts.value_axis)}) {
            QPen line = axis->linePen();
            line.setWidthF(0);
            axis->setLinePen(line);
            QPen grid = axis->gridLinePen();
            grid.setWidthF(0);
            axis->setGridLinePen(grid);
            QPen minor = axis->minorGridLinePen();
            minor.setWidthF(0);
            axis->setMinorGridLinePen(minor);
        }
        parts.view = new QChartView(chart, chart_area_);
        // A new point would repaint the plot at every tick; the window tells
        // the view when to draw instead.
        parts.view->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
        parts.view->setMinimumHeight(140);
        stack->addWidget(parts.view, 1);
        parts.finished_line = new FinishedLine(chart);
        parts.finished_line->ratio_changed = [this, pane] {
            QMetaObject::invokeMethod(
                this,
                [this, pane] {
                    PaneParts& parts = panes_[pane];
                    restart_finished_line(pane);
                    parts.view->viewport()->update();
                },
                Qt::QueuedConnection);
        };
        parts.series = add_series(pane);
        connect(chart, &QChart::plotAreaChanged, this,
                [this, pane](const QRectF& area) { plot_area_changed(pane, area); });
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(chart_area_, 1);
    resize(760, 560);

    new_points_timer_.setSingleShot(true);
    connect(&new_points_timer_, &QTimer::timeout, this, &TrendWindow::draw_new_points);
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { set_paused(on); });
    connect(span_, &QComboBox::currentIndexChanged, this,
            [this](int index) { set_span_minutes(span_->itemData(index).toInt()); });
    connect(save_image_, &QPushButton::clicked, this, &TrendWindow::ask_and_save_image);
    connect(save_data_, &QPushButton::clicked, this, &TrendWindow::ask_and_save_data);

    span_->setCurrentIndex(span_->findData(default_span_minutes));
    retranslate();
    redraw();
}

TrendWindow::~TrendWindow() = default;

void TrendWindow::retranslate()
{
    const bool zh = chinese_();
    setWindowTitle(ui_text::trend_title.in(zh));
    pause_->setText(ui_text::pause.in(zh));
    pause_->setAccessibleName(ui_text::pause.in(zh));
    span_label_->setText(ui_text::span.in(zh));
    span_->setAccessibleName(ui_text::span.in(zh));
    for (int i = 0; i < span_->count(); ++i)
        span_->setItemText(i, ui_text::minutes.in(zh).arg(spans_minutes[std::size_t(i)]));
    save_image_->setText(ui_text::save_image.in(zh));
    save_image_->setAccessibleName(ui_text::save_image.in(zh));
    save_data_->setText(ui_text::save_data.in(zh));
    save_data_->setAccessibleName(ui_text::save_data.in(zh));
    for (int pane = 0; pane < pane_count; ++pane) {
        const PaneLook& look = pane_looks[pane];
        const QString title = pane == DcInput ? ui_text::dc_input_axis.in(zh)
                                              : QStringLiteral("%1 (%2)").arg(look.name, look.unit);
        panes_[pane].value_axis->setTitleText(title);
        panes_[pane].view->setAccessibleName(title);
    }
    draw_all();
}

// --- points -------------------------------------------------------------------

void TrendWindow::add(TrendPoint point)
{
    const bool in_order =
        history_.points().empty() || history_.points().back().at_ms <= point.at_ms;
    history_.add(std::move(point));
    if (paused())
        return;
    axis_newest_ms_ = history_.points().back().at_ms;
    // A closed window keeps its points and draws them when shown again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    const TrendPoint& newest = history_.points().back();
    // A point at the axis's end moves the axis on.
    if (!in_order || newest.at_ms < shown_from_ms_ || newest.at_ms >= shown_to_ms_) {
        redraw();
        return;
    }
    // Within the shown range a tick only adds its point; the axes move when
    // the point falls outside them.
    points_pending_ = true;
    bool outside = false;
    for (int pane = 0; pane < pane_count; ++pane) {
        const double v = value_of(newest, pane);
        outside =
            outside || v < panes_[pane].value_axis->min() || v > panes_[pane].value_axis->max();
    }
    if (outside) {
        fit_value_axes();
        set_series_points();
        draw_all();
    } else {
        new_points_added();
    }
}

QList<QPointF> TrendWindow::shown_points(Pane pane) const
{
    QList<QPointF> out = panes_[pane].finished;
    // After finished points the tail starts at the last of them.
    out.append(panes_[pane].finished_line->tail().mid(out.isEmpty() ? 0 : 1));
    return out;
}

// Every pane's finished line and tail take the points of the shown range
// anew, over the plot's columns as they are laid out now.
void TrendWindow::set_series_points()
{
    points_pending_ = false;
    new_points_timer_.stop();
    const auto& points = history_.points();
    const auto [first, last] = history_.range(shown_from_ms_, shown_to_ms_);
    for (int pane = 0; pane < pane_count; ++pane) {
        PaneParts& parts = panes_[pane];
        parts.columns = TimeColumns{shown_from_ms_, shown_to_ms_,
                                    columns_of(parts.view->chart()->plotArea().width())};
        parts.drawn_column = first < last ? parts.columns.column_of(points[last - 1].at_ms) : -1;
        parts.tail_column = std::max(0, parts.drawn_column) / tail_columns * tail_columns;
        parts.finished = thinned_columns(pane, 0, parts.tail_column);
        restart_finished_line(pane);
        parts.finished_line->set_tail(
            columns_after(pane, parts.tail_column, parts.columns.columns));
    }
}

// The finished line drawn anew for the plot and the axes as they are now.
void TrendWindow::restart_finished_line(int pane)
{
    PaneParts& parts = panes_[pane];
    QChart* chart = parts.view->chart();
    const QRectF domain(QPointF(double(shown_from_ms_), parts.value_axis->min()),
                        QPointF(double(shown_to_ms_), parts.value_axis->max()));
    parts.finished_line->restart(chart->plotArea(), domain, parts.series->pen(),
                                 parts.view->renderHints(), parts.view->devicePixelRatioF());
    parts.finished_line->draw(parts.finished, 0);
}

// The thinned points of the columns [from_column, to_column).
QList<QPointF> TrendWindow::thinned_columns(int pane, int from_column, int to_column) const
{
    const TimeColumns& columns = panes_[pane].columns;
    to_column = std::min(to_column, columns.columns);
    QList<QPointF> out;
    if (from_column >= to_column)
        return out;
    const auto [first, last] =
        history_.range(std::max(shown_from_ms_, columns.start_ms(from_column)),
                       std::min(shown_to_ms_, columns.start_ms(to_column) - 1));
    history_.thin(first, last, columns, pane_values[std::size_t(pane)], out);
    return out;
}

// The thinned points of the columns [from_column, to_column), after the
// last point drawn before them so that the line runs on without a break.
QList<QPointF> TrendWindow::columns_after(int pane, int from_column, int to_column) const
{
    const TimeColumns& columns = panes_[pane].columns;
    to_column = std::min(to_column, columns.columns);
    QList<QPointF> shown;
    if (from_column < to_column) {
        const auto& points = history_.points();
        const auto [first, last] =
            history_.range(std::max(shown_from_ms_, columns.start_ms(from_column)),
                           std::min(shown_to_ms_, columns.start_ms(to_column) - 1));
        if (first < last && first > 0 && points[first - 1].at_ms >= shown_from_ms_) {
            const int before = columns.column_of(points[first - 1].at_ms);
            const auto [column_first, column_last] =
                history_.range(columns.start_ms(before), points[first - 1].at_ms);
            QList<QPointF> column;
            history_.thin(column_first, column_last, columns, pane_values[std::size_t(pane)],
                          column);
            shown.append(column.last());
        }
        history_.thin(first, last, columns, pane_values[std::size_t(pane)], shown);
    }
    return shown;
}

QLineSeries* TrendWindow::add_series(int pane)
{
    PaneParts& parts = panes_[pane];
    QChart* chart = parts.view->chart();
    auto* series = new QLineSeries(chart);
    series->setPen(QPen(pane_looks[std::size_t(pane)].colour, 1.5));
    chart->addSeries(series);
    series->attachAxis(parts.time_axis);
    series->attachAxis(parts.value_axis);
    return series;
}

// The time axis ticks at round local times (time_axis()): it ends at the
// first step after the newest point and shows at least the chosen span
// before it. Points that come later are drawn on it until one reaches its
// end; only then does it move on, by whole steps, so that a tick costs no
// more than drawing one more point. Paused, it keeps following the newest
// point that came before the pause, so it stays put, and a span chosen then
// ends at that point's step.
void TrendWindow::redraw()
{
    stale_ = false;
    if (!paused() || axis_newest_ms_ == 0)
        axis_newest_ms_ = history_.points().empty() ? QDateTime::currentMSecsSinceEpoch()
                                                    : history_.points().back().at_ms;
    const TimeAxis axis = time_axis(span_minutes(), axis_newest_ms_);
    shown_from_ms_ = axis.from_ms;
    shown_to_ms_ = axis.to_ms;
    // Labels show seconds only where the steps have them.
    const QString format =
        axis.step_ms % 60'000 == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss");
    for (int pane = 0; pane < pane_count; ++pane) {
        PaneParts& parts = panes_[pane];
        if (parts.time_axis->format() != format)
            parts.time_axis->setFormat(format);
        if (parts.time_axis->tickCount() != axis.ticks())
            parts.time_axis->setTickCount(axis.ticks());
        parts.time_axis->setRange(QDateTime::fromMSecsSinceEpoch(shown_from_ms_),
                                  QDateTime::fromMSecsSinceEpoch(shown_to_ms_));
    }
    fit_value_axes();
    set_series_points();
    draw_all();
}

void TrendWindow::fit_value_axes()
{
    const auto [first, last] = history_.range(shown_from_ms_, shown_to_ms_);
    for (int pane = 0; pane < pane_count; ++pane) {
        double low = 0;
        double high = 0;
        for (std::size_t i = first; i < last; ++i) {
            const double v = value_of(history_.points()[i], pane);
            low = i == first ? v : std::min(low, v);
            high = i == first ? v : std::max(high, v);
        }
        // A flat line sits in the middle of a pane one unit high; otherwise
        // a margin keeps the line off the pane's edges.
        const double margin = high > low ? (high - low) * 0.1 : 0.5;
        panes_[pane].value_axis->setRange(low - margin, high + margin);
    }
}

void TrendWindow::new_points_added()
{
    // The panes' plots differ in width by their value labels; the first
    // pane's columns time the drawing of all three, so that they draw
    // together.
    const qint64 newest = history_.points().back().at_ms;
    const PaneParts& parts = panes_[0];
    if (parts.columns.column_of(newest) != parts.drawn_column) {
        draw_new_points();
        return;
    }
    if (!new_points_timer_.isActive()) {
        const qint64 column_end = parts.columns.start_ms(parts.drawn_column + 1);
        new_points_timer_.start(std::chrono::milliseconds(column_end - newest) + column_grace);
    }
}

// Only the tail changes (and, when it moves on, the finished line takes its
// finished columns, which look the same), and only the line from the last
// column drawn to the newest point is painted again; the rest of the plot
// keeps its pixels.
void TrendWindow::draw_new_points()
{
    new_points_timer_.stop();
    if (!points_pending_ || paused() || history_.points().empty())
        return;
    points_pending_ = false;
    const auto& points = history_.points();
    const qint64 newest = points.back().at_ms;
    for (int pane = 0; pane < pane_count; ++pane) {
        PaneParts& parts = panes_[pane];
        const TimeColumns& columns = parts.columns;
        const int to_column = columns.column_of(newest);
        const int tail_column = to_column / tail_columns * tail_columns;
        if (tail_column > parts.tail_column) {
            const qsizetype drawn = parts.finished.size();
            parts.finished.append(thinned_columns(pane, parts.tail_column, tail_column));
            parts.tail_column = tail_column;
            parts.finished_line->draw(parts.finished, drawn);
        }
        parts.finished_line->set_tail(columns_after(pane, parts.tail_column, columns.columns));
        // The segments that may have changed run from the point drawn before
        // the last drawn column (its highest or lowest) to the newest.
        auto [first, last] = history_.range(
            std::max(shown_from_ms_, columns.start_ms(std::max(0, parts.drawn_column))),
            shown_to_ms_);
        if (first > 0 && points[first - 1].at_ms >= shown_from_ms_)
            first = history_
                        .range(columns.start_ms(columns.column_of(points[first - 1].at_ms)),
                               shown_to_ms_)
                        .first;
        parts.drawn_column = to_column;
        if (first == last)
            continue;
        QChart* chart = parts.view->chart();
        QRect segments;
        for (std::size_t i = first; i < last; ++i) {
            const QPointF value(double(points[i].at_ms), value_of(points[i], pane));
            const QPoint at =
                parts.view->mapFromScene(chart->mapToScene(parts.finished_line->position(value)));
            segments = segments.isNull() ? QRect(at, at) : segments.united(QRect(at, at));
        }
        // The line's pen reaches a little past its points.
        parts.view->viewport()->update(segments.adjusted(-3, -3, 3, 3));
    }
}

void TrendWindow::draw_all()
{
    for (const PaneParts& parts : panes_)
        parts.view->viewport()->update();
}

// The columns follow the plot's width: when it changes (the window resized,
// the value labels wider or narrower), the line is laid out anew once the
// chart's layout is done. A plot moved or resized within its columns keeps
// them; only the finished lines are drawn again where it is now.
void TrendWindow::plot_area_changed(int pane, const QRectF& area)
{
    if (area == panes_[pane].finished_line->plot() || redraw_queued_)
        return;
    redraw_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            redraw_queued_ = false;
            if (align_plots())
                return; // the charts lay out again and report their plots anew
            if (!isVisible()) {
                stale_ = true;
                return;
            }
            const bool columns_changed =
                std::any_of(panes_.begin(), panes_.end(), [](const PaneParts& parts) {
                    return columns_of(parts.view->chart()->plotArea().width()) !=
                           parts.columns.columns;
                });
            if (columns_changed) {
                redraw();
                return;
            }
            for (int pane = 0; pane < pane_count; ++pane) {
                PaneParts& parts = panes_[pane];
                if (parts.view->chart()->plotArea() != parts.finished_line->plot()) {
                    restart_finished_line(pane);
                    parts.view->viewport()->update();
                }
            }
        },
        Qt::QueuedConnection);
}

// The panes share one time axis only when their plots start at the same x:
// a pane's plot starts after its value labels, whose width follows its
// values ("12.0" against "250.0"), so each pane's left margin takes up what
// its labels are narrower than the widest. The margin added is left out of
// where a plot would start by itself, so that lining up again finds the same
// margins and the charts settle after one more layout. True when a margin
// changed.
bool TrendWindow::align_plots()
{
    std::array<qreal, pane_count> natural_left{};
    for (int pane = 0; pane < pane_count; ++pane) {
        const QChart* chart = panes_[pane].view->chart();
        natural_left[std::size_t(pane)] =
            chart->plotArea().left() - (chart->margins().left() - chart_margins.left());
    }
    const qreal left = *std::max_element(natural_left.begin(), natural_left.end());
    bool changed = false;
    for (int pane = 0; pane < pane_count; ++pane) {
        QChart* chart = panes_[pane].view->chart();
        QMargins margins = chart->margins();
        const int wanted = chart_margins.left() + qRound(left - natural_left[std::size_t(pane)]);
        if (margins.left() != wanted) {
            margins.setLeft(wanted);
            chart->setMargins(margins);
            changed = true;
        }
    }
    return changed;
}

void TrendWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        redraw();
}

void TrendWindow::set_span_minutes(int minutes)
{
    const int index = span_->findData(minutes);
    if (index < 0)
        return;
    if (span_->currentIndex() != index) {
        span_->setCurrentIndex(index); // comes back here through the signal
        return;
    }
    redraw();
}

int TrendWindow::span_minutes() const
{
    return span_->currentData().toInt();
}

void TrendWindow::set_paused(bool paused)
{
    if (pause_->isChecked() != paused) {
        pause_->setChecked(paused); // comes back here through the signal
        return;
    }
    if (!paused)
        redraw();
}

bool TrendWindow::paused() const
{
    return pause_->isChecked();
}

// --- saving -------------------------------------------------------------------

bool TrendWindow::save_image(const QString& path)
{
    // The image shows every point up to now.
    if (stale_)
        redraw();
    else if (points_pending_)
        draw_new_points();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return saved(false, path, file.errorString());
    if (!chart_area_->grab().save(&file, "PNG"))
        return saved(false, path, file.errorString());
    const bool committed = file.commit();
    return saved(committed, path, file.errorString());
}

bool TrendWindow::save_data(const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return saved(false, path, file.errorString());
    QByteArray text = csv_line(status_csv_header()).toUtf8() + '\n';
    const auto [first, last] = history_.range(shown_from_ms_, shown_to_ms_);
    for (std::size_t i = first; i < last; ++i)
        text += history_.points()[i].row + '\n';
    if (file.write(text) != text.size())
        return saved(false, path, file.errorString());
    const bool committed = file.commit();
    return saved(committed, path, file.errorString());
}

bool TrendWindow::saved(bool ok, const QString& path, const QString& reason)
{
    if (!ok) {
        const bool zh = chinese_();
        messages_.ask(Message{ui_text::cannot_save.in(zh).arg(path, reason),
                              ui_text::trend_title.in(zh), Icon::Warning, Buttons::Ok});
    }
    return ok;
}

void TrendWindow::ask_and_save_image()
{
    const bool zh = chinese_();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path = choose_save_file(
        ui_text::save_image.in(zh),
        QDir(default_save_folder()).filePath(QStringLiteral("qrw418-trend-%1.png").arg(stamp)),
        ui_text::png_files.in(zh));
    if (!path.isEmpty())
        save_image(path);
}

void TrendWindow::ask_and_save_data()
{
    const bool zh = chinese_();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path = choose_save_file(
        ui_text::save_data.in(zh),
        QDir(default_save_folder()).filePath(QStringLiteral("qrw418-trend-%1.csv").arg(stamp)),
        ui_text::csv_files.in(zh));
    if (!path.isEmpty())
        save_data(path);
}

} // namespace qrw
