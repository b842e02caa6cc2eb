#include "ui/link_monitor_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QVarLengthArray>
#include <algorithm>
#include <array>

namespace qrw {

namespace {

// A scroll bar that draws again only when what it shows changes. Its range
// grows with every row added, but past a few screenfuls of rows the handle
// keeps its size and, while the table follows the newest row, its place: the
// range grows and the value follows it in one go, so the picture is compared
// once both are set, after the events of the moment. When only the handle
// moved or changed its size, only where it was and where it is are drawn:
// the style fills the groove with a gradient along the whole bar, a fill the
// raster engine shares out among threads it wakes when it is a hundred lines
// or more, so a small handle that shrinks by a row's worth wakes none.
class SteadyScrollBar : public QScrollBar {
public:
    explicit SteadyScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderStepsChange) {
            QScrollBar::sliderChange(change);
            return;
        }
        if (check_queued_)
            return;
        check_queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                check_queued_ = false;
                const Picture now = picture();
                if (shown_ == now)
                    return;
                if (shown_.at_start != now.at_start || shown_.at_end != now.at_end ||
                    shown_.handle.isEmpty() || now.handle.isEmpty()) {
                    update();
                    return;
                }
                // Along its length the handle looks the same but for its
                // ends and its middle: what changes is the part of the bar
                // the one handle covers and the other does not, and the ends
                // and middles of both where they moved, with two pixels round
                // for the frame and shade. A handle that shrinks at one end
                // (the table following its newest row) leaves the other be.
                const QMargins edge(2, 2, 2, 2);
                const bool vertical = orientation() == Qt::Vertical;
                const auto along = [vertical](const QRect& r) {
                    return vertical ? std::array{r.top(), r.bottom(), r.center().y()}
                                    : std::array{r.left(), r.right(), r.center().x()};
                };
                QVarLengthArray<QRect, 8> parts;
                for (const QRect& r : QRegion(shown_.handle + edge).xored(now.handle + edge))
                    parts.append(r);
                const auto before = along(shown_.handle);
                const auto after = along(now.handle);
                for (std::size_t i = 0; i < before.size(); ++i) {
                    if (before[i] == after[i])
                        continue;
                    for (const auto& [handle, at] :
                         {std::pair{shown_.handle, before[i]}, std::pair{now.handle, after[i]}})
                        parts.append((vertical ? QRect(handle.left(), at - 6, handle.width(), 13)
                                               : QRect(at - 6, handle.top(), 13, handle.height())) +
                                     edge);
                }
                // Parts that touch are drawn as one: the style draws every
                // piece of the bar through each rectangle of a region, so a
                // few larger ones cost less than many small ones.
                std::sort(parts.begin(), parts.end(), [vertical](const QRect& a, const QRect& b) {
                    return vertical ? a.top() < b.top() : a.left() < b.left();
                });
                QRegion changed;
                QRect band;
                for (const QRect& part : parts) {
                    const bool touches = vertical ? part.top() <= band.bottom() + 1
                                                  : part.left() <= band.right() + 1;
                    if (!band.isEmpty() && touches) {
                        band |= part;
                        continue;
                    }
                    if (!band.isEmpty())
                        changed += band;
                    band = part;
                }
                if (!band.isEmpty())
                    changed += band;
                update(changed);
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent* event) override
    {
        shown_ = picture();
        QScrollBar::paintEvent(event);
    }

private:
    // What the style draws from: the handle's place and size, and whether
    // the bar is at either end (the arrows at an end look disabled).
    struct Picture {
        QRect handle;
        bool at_start = false;
        bool at_end = false;
        bool operator==(const Picture&) const = default;
    };
    Picture picture() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                value() == minimum(), value() == maximum()};
    }
    Picture shown_;
    bool check_queued_ = false;
};

} // namespace

LinkMonitorTable::LinkMonitorTable(QWidget* parent) : QTableView(parent)
{
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal));
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->hide();
}

void LinkMonitorTable::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QTableView::setModel(model);
    draw_all();
    if (!model)
        return;
    // Connected after the view's own handlers: the rows are known to the
    // headers when these run, and the layout that follows comes later.
    connect(model, &QAbstractItemModel::rowsInserted, this, &LinkMonitorTable::rows_added);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LinkMonitorTable::rows_dropped);
    connect(model, &QAbstractItemModel::modelReset, this, &LinkMonitorTable::draw_all);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LinkMonitorTable::draw_all);
    connect(model, &QAbstractItemModel::rowsMoved, this, &LinkMonitorTable::draw_all);
    connect(model, &QAbstractItemModel::columnsInserted, this, &LinkMonitorTable::draw_all);
    connect(model, &QAbstractItemModel::columnsRemoved, this, &LinkMonitorTable::draw_all);
    connect(model, &QAbstractItemModel::columnsMoved, this, &LinkMonitorTable::draw_all);
}

void LinkMonitorTable::rows_added(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || last != model()->rowCount() - 1) {
        draw_all();
        return;
    }
    if (first_new_row_ < 0)
        first_new_row_ = first;
}

void LinkMonitorTable::rows_dropped(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid() || first != 0) {
        draw_all();
        return;
    }
    const int count = last - first + 1;
    dropped_in_front_ += count;
    if (first_new_row_ >= 0)
        first_new_row_ = std::max(0, first_new_row_ - count);
}

void LinkMonitorTable::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        draw_all();
    QTableView::changeEvent(event);
}

void LinkMonitorTable::showEvent(QShowEvent* event)
{
    draw_all();
    QTableView::showEvent(event);
}

// Rows drawn now, after rows were dropped and before they are laid out, are
// drawn where they will be: moving the drawn rows up would misplace them.
void LinkMonitorTable::paintEvent(QPaintEvent* event)
{
    if (layout_held_ && dropped_in_front_ > 0)
        draw_all();
    QTableView::paintEvent(event);
}

void LinkMonitorTable::updateGeometries()
{
    QTableView::updateGeometries();
    laid_out_rows_ = verticalHeader()->count();
}

void LinkMonitorTable::release()
{
    holding_ = false;
    if (layout_held_) {
        layout_held_ = false;
        doItemsLayout();
    }
}

void LinkMonitorTable::doItemsLayout()
{
    if (draw_all_ || (first_new_row_ < 0 && dropped_in_front_ == 0)) {
        draw_all_ = false;
        first_new_row_ = -1;
        dropped_in_front_ = 0;
        layout_held_ = false;
        QTableView::doItemsLayout();
        return;
    }
    if (holding_) {
        layout_held_ = true;
        return;
    }
    const int first_new = first_new_row_;
    const int dropped = dropped_in_front_;
    first_new_row_ = -1;
    dropped_in_front_ = 0;
    // The drawn rows move up by the rows dropped before the scroll bars are
    // set again, so that a scroll they cause starts from the right picture.
    QWidget* rows = viewport();
    if (dropped > 0)
        rows->scroll(0, -dropped * verticalHeader()->defaultSectionSize());
    // The scroll range grows by the rows added and the bars stay where they
    // are. The view's own geometry update, or a range changed in the open,
    // would place the bars again and raise them above each other, which draws
    // both anew however little changed. The view's update still runs when the
    // range was or becomes empty, which may show or hide a bar.
    QScrollBar* bar = verticalScrollBar();
    const int added = verticalHeader()->count() - laid_out_rows_;
    if (verticalScrollMode() == ScrollPerItem && bar->maximum() > 0 && bar->maximum() + added > 0) {
        laid_out_rows_ += added;
        // A range that only grows leaves the value as it is: no one misses
        // a signal. A shrinking one may move the value, which the view must
        // hear of to move its rows.
        const QSignalBlocker quiet(added > 0 ? bar : nullptr);
        bar->setMaximum(bar->maximum() + added);
        // Where the rows start as the view places them for the scroll value:
        // at its end the last row meets the bottom edge, elsewhere the row
        // of the value meets the top. The drawn rows move with them.
        QHeaderView* header = verticalHeader();
        const int offset = header->offset();
        if (bar->value() == bar->maximum())
            header->setOffsetToLastSection();
        else
            header->setOffsetToSectionPosition(bar->value());
        if (header->offset() != offset)
            rows->scroll(0, offset - header->offset());
    } else {
        updateGeometries();
    }
    // A drop from the front holds the row header's drawing until a layout.
    if (!verticalHeader()->updatesEnabled())
        verticalHeader()->setUpdatesEnabled(true);
    if (first_new >= 0) {
        const int top = std::max(0, rowViewportPosition(first_new));
        if (top < rows->height())
            rows->update(0, top, rows->width(), rows->height() - top);
    }
}

} // namespace qrw
