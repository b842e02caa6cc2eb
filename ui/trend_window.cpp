#include "ui/trend_window.h"

#include "monitor/status_sample.h"
#include "ui/language.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace qrw {

namespace {

constexpr qint64 ms_per_minute = 60'000;
constexpr int default_span_minutes = 10;
// The line is thinned, and drawn as it grows, by columns of the plot this
// many pixels wide: at most two points a column, at most one a pixel.
constexpr int column_pixels = 2;
// A pane's line is drawn as pieces of piece_columns columns each and a
// tail that holds the newest columns from a multiple of tail_columns on. A
// tick redraws the tail; when the tail moves on, its finished columns go to
// their piece. Each series costs the chart's layout in proportion to its
// points at every change, so both stay short, while the number of series
// stays small enough for the views to find what to paint quickly.
constexpr int piece_columns = 16;
constexpr int tail_columns = 8;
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

QString documents_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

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
        chart->setMargins(QMargins(4, 2, 8, 2));
        chart->setBackgroundRoundness(0);
        // A plain white behind the plot: the theme's gradient is filled anew
        // under every repainted rectangle.
        chart->setBackgroundBrush(Qt::white);
        parts.time_axis = new QDateTimeAxis(chart);
        parts.time_axis->setTickCount(7);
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
        parts.tail = add_series(pane);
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
    // A closed window keeps its points and draws them when shown again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    const TrendPoint& newest = history_.points().back();
    if (!in_order || newest.at_ms < shown_from_ms_ || newest.at_ms > shown_to_ms_) {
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
        clear_series();
        fit_value_axes();
        set_series_points();
        draw_all();
    } else {
        new_points_added();
    }
}

QList<QPointF> TrendWindow::shown_points(Pane pane) const
{
    QList<QPointF> out;
    const auto take = [&out](const QLineSeries* series) {
        const QList<QPointF> points = series->points();
        // Each series after the first drawn one repeats the point before it.
        out.append(points.mid(out.isEmpty() ? 0 : 1));
    };
    for (const QLineSeries* piece : panes_[pane].pieces)
        take(piece);
    take(panes_[pane].tail);
    return out;
}

// Every piece and tail of every pane takes the points of the shown range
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
        const int pieces = (parts.columns.columns + piece_columns - 1) / piece_columns;
        while (int(parts.pieces.size()) < pieces)
            parts.pieces.push_back(add_series(pane));
        parts.drawn_column = first < last ? parts.columns.column_of(points[last - 1].at_ms) : -1;
        parts.tail_column = std::max(0, parts.drawn_column) / tail_columns * tail_columns;
        for (int piece = 0; piece < int(parts.pieces.size()); ++piece)
            set_piece(pane, piece);
        set_columns(pane, parts.tail, parts.tail_column, parts.columns.columns);
    }
}

// A piece holds its columns before the tail's.
void TrendWindow::set_piece(int pane, int piece)
{
    const PaneParts& parts = panes_[pane];
    set_columns(pane, parts.pieces[std::size_t(piece)], piece * piece_columns,
                std::min((piece + 1) * piece_columns, parts.tail_column));
}

// The series takes the thinned points of the columns [from_column,
// to_column), after the last point drawn before them so that the line runs
// on without a break.
void TrendWindow::set_columns(int pane, QLineSeries* series, int from_column, int to_column)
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
    if (shown.isEmpty() && series->count() == 0)
        return;
    series->replace(shown);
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

// The time axis spans the chosen minutes and a tenth more, ending a tenth of
// the span after the newest point: the chart shows at least the chosen span
// and moves on in steps of a tenth rather than at every tick, which keeps
// the cost of a tick to drawing one more point.
void TrendWindow::redraw()
{
    stale_ = false;
    const qint64 span_ms = span_minutes() * ms_per_minute;
    const qint64 lead_ms = span_ms / 10;
    if (!paused() || shown_to_ms_ == 0) {
        const qint64 newest = history_.points().empty() ? QDateTime::currentMSecsSinceEpoch()
                                                        : history_.points().back().at_ms;
        shown_to_ms_ = newest + lead_ms;
    }
    shown_from_ms_ = shown_to_ms_ - span_ms - lead_ms;
    clear_series();
    const QString format =
        span_minutes() >= 60 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss");
    for (int pane = 0; pane < pane_count; ++pane) {
        PaneParts& parts = panes_[pane];
        if (parts.time_axis->format() != format)
            parts.time_axis->setFormat(format);
        parts.time_axis->setRange(QDateTime::fromMSecsSinceEpoch(shown_from_ms_),
                                  QDateTime::fromMSecsSinceEpoch(shown_to_ms_));
    }
    fit_value_axes();
    set_series_points();
    draw_all();
}

// The axes change while the series are empty, and the series take their
// points after: a change of an axis lays out again every point of the series
// attached to it, and each point is laid out once so.
void TrendWindow::clear_series()
{
    for (PaneParts& parts : panes_) {
        for (QLineSeries* piece : parts.pieces) {
            if (piece->count() > 0)
                piece->clear();
        }
        if (parts.tail->count() > 0)
            parts.tail->clear();
    }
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

// Only the tail changes (and, when it moves on, the pieces that take its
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
            const int from_piece = parts.tail_column / piece_columns;
            parts.tail_column = tail_column;
            for (int piece = from_piece;
                 piece <= (tail_column - 1) / piece_columns && piece < int(parts.pieces.size());
                 ++piece)
                set_piece(pane, piece);
        }
        set_columns(pane, parts.tail, parts.tail_column, columns.columns);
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
            const QPoint at = parts.view->mapFromScene(
                chart->mapToScene(chart->mapToPosition(value, parts.tail)));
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
// the value labels wider or narrower), the pieces are laid out anew once the
// chart's layout is done.
void TrendWindow::plot_area_changed(int pane, const QRectF& area)
{
    if (columns_of(area.width()) == panes_[pane].columns.columns || redraw_queued_)
        return;
    redraw_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            redraw_queued_ = false;
            if (isVisible())
                redraw();
            else
                stale_ = true;
        },
        Qt::QueuedConnection);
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
    const QString path =
        choose_save_file(ui_text::save_image.in(zh),
                         documents_folder() + QStringLiteral("/qrw418-trend-%1.png").arg(stamp),
                         ui_text::png_files.in(zh));
    if (!path.isEmpty())
        save_image(path);
}

void TrendWindow::ask_and_save_data()
{
    const bool zh = chinese_();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path =
        choose_save_file(ui_text::save_data.in(zh),
                         documents_folder() + QStringLiteral("/qrw418-trend-%1.csv").arg(stamp),
                         ui_text::csv_files.in(zh));
    if (!path.isEmpty())
        save_data(path);
}

} // namespace qrw
