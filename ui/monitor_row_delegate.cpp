#include "ui/monitor_row_delegate.h"

#include "ui/link_monitor_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace qrw {

MonitorRowDelegate::MonitorRowDelegate(const LinkMonitorModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model)
{
    // Texts change with the language (dataChanged over every row) and go
    // with a reset; rows added or dropped keep the texts of the others.
    connect(&model, &QAbstractItemModel::dataChanged, this, [this] { forget(); });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { forget(); });
}

void MonitorRowDelegate::forget() const
{
    texts_.clear();
}

const QStaticText& MonitorRowDelegate::laid_out(const QModelIndex& index, int width,
                                                const QFont& font, Qt::TextElideMode elide) const
{
    if (font != font_) {
        forget();
        font_ = font;
    }
    // A serial takes the bits above the column's four.
    static_assert(LinkMonitorModel::column_count <= 16);
    const quint64 key = (model_.serial(index.row()) << 4) | quint64(index.column());
    auto found = texts_.find(key);
    if (found != texts_.end() && found->width == width)
        return found->text;
    const QString text = model_.cell_text(index.row(), index.column());
    QStaticText laid(QFontMetrics(font).elidedText(text, elide, width));
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font);
    if (found == texts_.end())
        found = texts_.insert(key, Kept{width, laid});
    else
        *found = Kept{width, laid};
    return found->text;
}

// Past the limit, the texts of rows out of sight go; the ones in sight stay,
// so a table that follows the newest row never lays out a whole screen anew.
void MonitorRowDelegate::forget_unseen(const QStyleOptionViewItem& option) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int row_height = std::max(1, option.rect.height());
    const int rows_in_sight = view ? view->viewport()->height() / row_height + 2 : 0;
    const int limit = std::max(min_kept, 2 * rows_in_sight * LinkMonitorModel::column_count);
    if (texts_.size() <= limit)
        return;
    if (!view) {
        forget();
        return;
    }
    const int first_row = std::max(0, view->indexAt(QPoint(0, 0)).row());
    const quint64 first = model_.serial(first_row);
    const quint64 last = first + quint64(rows_in_sight);
    texts_.removeIf([first, last](const auto& text) {
        const quint64 serial = text.key() >> 4;
        return serial < first || serial > last;
    });
}

void MonitorRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool has_text = !opt.text.isEmpty();
    // The style draws all but the text: with no text it measures none.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (!has_text)
        return;

    // The text area and its margins, as the style places them.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(margin, 0, -margin, 0);
    if (area.width() <= 0)
        return;
    forget_unseen(opt);
    const QStaticText& text = laid_out(index, area.width(), opt.font, opt.textElideMode);

    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setPen(opt.palette.color(
        group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(opt.font);
    painter->setClipRect(area, Qt::IntersectClip);
    const QSizeF size = text.size();
    const qreal x = opt.displayAlignment & Qt::AlignRight ? area.right() + 1 - size.width()
                                                          : qreal(area.left());
    const qreal y = area.top() + (area.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), text);
    painter->restore();
}

} // namespace qrw
