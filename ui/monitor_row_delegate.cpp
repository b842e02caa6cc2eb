#include "ui/monitor_row_delegate.h"

#include "ui/link_monitor_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <memory>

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

int MonitorRowDelegate::advance(QChar c, const QFontMetrics& metrics) const
{
    auto found = advances_.find(c.unicode());
    if (found == advances_.end())
        found = advances_.insert(c.unicode(), metrics.horizontalAdvance(c));
    return *found;
}

QString MonitorRowDelegate::elided(const QString& text, int width, const QFont& font,
                                   Qt::TextElideMode elide) const
{
    // The widths of its characters one by one: shaping the whole text to
    // measure it costs many times more. A text narrower than the cell by
    // that measure is drawn whole; kerning only ever narrows it a little.
    const QFontMetrics metrics(font);
    int sum = 0;
    int narrowest = width;
    for (const QChar c : text) {
        if (c.isSurrogate() || c.category() == QChar::Mark_NonSpacing)
            return metrics.elidedText(text, elide, width);
        const int w = advance(c, metrics);
        sum += w;
        narrowest = std::min(narrowest, w);
    }
    if (sum < width)
        return text;
    // Cut off at the end, only as much of the text as could ever show counts
    // (a frame in hex runs to several cells' widths): a start several
    // characters wider than the cell is cut at the same place.
    if (elide == Qt::ElideRight && narrowest > 0) {
        const qsizetype enough = width / narrowest + 4;
        if (text.size() > enough)
            return metrics.elidedText(text.left(enough), elide, width);
    }
    return metrics.elidedText(text, elide, width);
}

void MonitorRowDelegate::use_font(const QFont& font) const
{
    if (font == font_ && raw_.isValid())
        return;
    forget();
    advances_.clear();
    font_ = font;
    raw_ = QRawFont::fromFont(font);
    // A shaped line is drawn from its top: its baseline and height, so that
    // placed glyphs sit exactly where the same text shaped would.
    QStaticText probe(QStringLiteral("0"));
    probe.setTextFormat(Qt::PlainText);
    probe.prepare(QTransform(), font);
    line_height_ = probe.size().height();
    ascent_ = QFontMetricsF(font).ascent();
}

bool MonitorRowDelegate::place_glyphs(const QString& text, int width, Qt::TextElideMode elide,
                                      Kept& kept) const
{
    if (!raw_.isValid() || elide != Qt::ElideRight)
        return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    static const QString ellipsis(QChar(0x2026));
    QList<quint32> glyphs = raw_.glyphIndexesForString(text + ellipsis);
    if (glyphs.size() != text.size() + 1 || glyphs.contains(0u))
        return false;
    QList<QPointF> advances =
        raw_.advancesForGlyphIndexes(glyphs, QRawFont::LayoutFlags(QRawFont::KernedAdvances));
    // Whole if it fits, else the longest start that fits with the ellipsis.
    qreal whole = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        whole += advances[i].x();
    qsizetype count = text.size();
    if (whole > width) {
        const qreal room = width - advances.last().x();
        qreal used = 0;
        count = 0;
        while (count < text.size() && used + advances[count].x() <= room)
            used += advances[count++].x();
        glyphs[count] = glyphs.last();
        advances[count] = advances.last();
        ++count;
    }
    glyphs.resize(count);
    QList<QPointF> positions;
    positions.reserve(count);
    qreal x = 0;
    for (qsizetype i = 0; i < count; ++i) {
        positions.append(QPointF(x, 0));
        x += advances[i].x();
    }
    kept.shown = count == text.size() && whole <= width ? text : text.left(count - 1) + ellipsis;
    kept.glyphs.setRawFont(raw_);
    kept.glyphs.setGlyphIndexes(glyphs);
    kept.glyphs.setPositions(positions);
    kept.advance = x;
    return true;
}

const MonitorRowDelegate::Kept& MonitorRowDelegate::laid_out(const QModelIndex& index, int width,
                                                             const QFont& font,
                                                             Qt::TextElideMode elide) const
{
    use_font(font);
    // A serial takes the bits above the column's four.
    static_assert(LinkMonitorModel::column_count <= 16);
    const quint64 key = (model_.serial(index.row()) << 4) | quint64(index.column());
    auto found = texts_.find(key);
    if (found != texts_.end() && found->width == width)
        return *found;
    Kept kept = lay_out(model_.cell_text(index.row(), index.column()), width, font, elide);
    if (found == texts_.end())
        found = texts_.insert(key, std::move(kept));
    else
        *found = std::move(kept);
    return *found;
}

MonitorRowDelegate::Kept MonitorRowDelegate::lay_out(const QString& text, int width,
                                                     const QFont& font,
                                                     Qt::TextElideMode elide) const
{
    Kept kept;
    kept.width = width;
    if (!place_glyphs(text, width, elide, kept)) {
        kept.shown = elided(text, width, font, elide);
        kept.shaped.setText(kept.shown);
        kept.shaped.setTextFormat(Qt::PlainText);
        kept.shaped.prepare(QTransform(), font);
    }
    return kept;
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

size_t qHash(const MonitorRowDelegate::CellKey& key, size_t seed)
{
    return qHashMulti(seed, key.text, key.size.width(), key.size.height(), key.state, key.column,
                      key.background, key.foreground, key.icon);
}

void MonitorRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (const QImage* image = cell_image(painter, option, opt, index)) {
        painter->drawImage(opt.rect.topLeft(), *image);
        ++copied_;
        return;
    }
    if (draw_from_start(painter, option, opt, index)) {
        ++from_start_;
        return;
    }
    draw_cell(painter, opt, index);
}

void MonitorRowDelegate::set_copying(bool on) const
{
    copying_ = on;
    if (!on) {
        cells_.clear();
        seen_once_.clear();
    }
}

bool MonitorRowDelegate::can_copy(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QStyleOptionViewItem& opt) const
{
    // Only onto an image, unscaled, moved by whole pixels and drawn over as
    // usual does a copy give the very pixels drawing would.
    const QPaintEngine* engine = painter->paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!copying_ || !device || device->devType() != QInternal::Image || opt.rect.isEmpty())
        return false;
    const auto& target = *static_cast<const QImage*>(device);
    const QTransform& moved = painter->deviceTransform();
    if (moved.type() > QTransform::TxTranslate || moved.dx() != std::floor(moved.dx()) ||
        moved.dy() != std::floor(moved.dy()) || target.devicePixelRatio() != 1.0 ||
        painter->opacity() != 1.0 ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // The cell is drawn over the view's background, which must be one colour.
    const auto* view = qobject_cast<const QAbstractItemView*>(opt.widget);
    if (!view)
        return false;
    const QWidget* rows = view->viewport();
    const QBrush& under = rows->palette().brush(rows->backgroundRole());
    if (under.style() != Qt::SolidPattern || under.color().alpha() != 255 ||
        opt.backgroundBrush.style() > Qt::SolidPattern)
        return false;

    const Surface surface{target.format(), view->style(), option.palette, opt.font,
                          under.color().rgba()};
    if (!(surface == surface_)) {
        cells_.clear();
        seen_once_.clear();
        surface_ = surface;
    }
    under_ = under.color().rgba();
    return true;
}

MonitorRowDelegate::CellKey MonitorRowDelegate::key_of(const QStyleOptionViewItem& opt,
                                                       const QModelIndex& index,
                                                       const QString& text) const
{
    return {text,
            opt.rect.size(),
            quint32(opt.state),
            index.column(),
            opt.backgroundBrush.style() == Qt::NoBrush ? 0 : opt.backgroundBrush.color().rgba(),
            opt.palette.color(QPalette::Text).rgba(),
            !opt.icon.isNull()};
}

const QImage* MonitorRowDelegate::cell_image(QPainter* painter, const QStyleOptionViewItem& option,
                                             QStyleOptionViewItem& opt,
                                             const QModelIndex& index) const
{
    if (!can_copy(painter, option, opt))
        return nullptr;
    return kept_image(key_of(opt, index, opt.text), painter, option, opt, index);
}

const QImage* MonitorRowDelegate::kept_image(const CellKey& key, QPainter* painter,
                                             const QStyleOptionViewItem& option,
                                             const QStyleOptionViewItem& opt,
                                             const QModelIndex& index) const
{
    if (const QImage* kept = cells_.object(key))
        return kept;
    // A cell seen once may never come again (a row's time): drawn directly.
    const size_t hash = qHash(key);
    if (!seen_once_.contains(hash)) {
        if (seen_once_.size() >= 4 * min_kept)
            seen_once_.clear();
        seen_once_.insert(hash);
        return nullptr;
    }
    seen_once_.remove(hash);
    const auto* view = static_cast<const QAbstractItemView*>(opt.widget);
    const auto& target = *static_cast<const QImage*>(painter->paintEngine()->paintDevice());
    auto image = std::make_unique<QImage>(opt.rect.size(), target.format());
    image->fill(QColor::fromRgba(under_));
    {
        QPainter cell(image.get());
        cell.setRenderHints(painter->renderHints());
        cell.setFont(painter->font());
        cell.setPen(painter->pen());
        cell.setBrush(painter->brush());
        cell.translate(-opt.rect.topLeft());
        // As the view draws it under the cell, then the cell itself.
        view->style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &cell, view);
        QStyleOptionViewItem drawn = opt;
        draw_cell(&cell, drawn, index, key.text == opt.text ? nullptr : &key.text);
    }
    const int cost = std::max(1, int(image->sizeInBytes() / 1024));
    if (!cells_.insert(key, image.release(), cost))
        return nullptr;
    return cells_.object(key);
}

bool MonitorRowDelegate::draw_from_start(QPainter* painter, const QStyleOptionViewItem& option,
                                         QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    // Only a left-aligned text drawn whole from the font's own glyphs: its
    // start's glyphs sit where they do in the whole text.
    if (opt.text.isEmpty() || (opt.displayAlignment & Qt::AlignRight) ||
        opt.textElideMode != Qt::ElideRight || !can_copy(painter, option, opt))
        return false;
    // The starts that end in a separator, the longest three at most.
    qsizetype ends[3];
    int candidates = 0;
    for (qsizetype at = opt.text.size() - 2; at >= 0 && candidates < 3; --at) {
        const QChar c = opt.text[at];
        if (c.unicode() < 0x80 && !c.isLetterOrNumber())
            ends[candidates++] = at + 1;
    }
    if (candidates == 0)
        return false;
    const QImage* start = nullptr;
    qsizetype start_length = 0;
    for (int i = 0; i < candidates && !start; ++i) {
        start = kept_image(key_of(opt, index, opt.text.left(ends[i])), painter, option, opt, index);
        start_length = ends[i];
    }
    if (!start)
        return false;

    // The whole text's glyphs, as draw_cell() would place them.
    QStyleOptionViewItem text_opt = opt;
    text_opt.rect.adjust(0, 0, -1, -1);
    text_opt.text.clear();
    const QRect area = text_area(text_opt);
    if (area.width() <= 0)
        return false;
    forget_unseen(text_opt);
    const Kept& text = laid_out(index, area.width(), opt.font, opt.textElideMode);
    if (text.glyphs.isEmpty() || text.shown != opt.text)
        return false;

    painter->drawImage(opt.rect.topLeft(), *start);
    const QList<quint32> glyphs = text.glyphs.glyphIndexes();
    const QList<QPointF> positions = text.glyphs.positions();
    QGlyphRun rest = text.glyphs;
    rest.setRawData(glyphs.constData() + start_length, positions.constData() + start_length,
                    int(glyphs.size() - start_length));
    painter->save();
    painter->setPen(text_pen(opt));
    painter->setFont(opt.font);
    painter->setClipRect(area, Qt::IntersectClip);
    const qreal y = area.top() + (area.height() - line_height_) / 2;
    painter->drawGlyphRun(QPointF(area.left(), y + ascent_), rest);
    painter->restore();
    return true;
}

QRect MonitorRowDelegate::text_area(const QStyleOptionViewItem& opt)
{
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The text area and its margins, as the style places them.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
        .adjusted(margin, 0, -margin, 0);
}

void MonitorRowDelegate::draw_cell(QPainter* painter, QStyleOptionViewItem& opt,
                                   const QModelIndex& index, const QString* text_instead) const
{
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The grid: each cell draws its right and bottom edge in the colour the
    // view's grid has, where the view would draw its lines. The view draws
    // none: its lines, clipped to the rows drawn, cost more than the cells.
    const QRect cell = opt.rect;
    opt.rect.adjust(0, 0, -1, -1);
    const QColor grid = QColor::fromRgba(
        static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &opt, widget)));
    painter->fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), grid);
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width() - 1, 1), grid);

    const bool has_text = text_instead ? !text_instead->isEmpty() : !opt.text.isEmpty();
    // The style draws all but the text: with no text it measures none.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (!has_text)
        return;

    const QRect area = text_area(opt);
    if (area.width() <= 0)
        return;
    Kept other;
    if (text_instead) {
        use_font(opt.font);
        other = lay_out(*text_instead, area.width(), opt.font, opt.textElideMode);
    } else {
        forget_unseen(opt);
    }
    const Kept& text =
        text_instead ? other : laid_out(index, area.width(), opt.font, opt.textElideMode);

    painter->save();
    painter->setPen(text_pen(opt));
    painter->setFont(opt.font);
    painter->setClipRect(area, Qt::IntersectClip);
    const bool glyphs = !text.glyphs.isEmpty();
    const QSizeF size = glyphs ? QSizeF(text.advance, line_height_) : text.shaped.size();
    const qreal x = opt.displayAlignment & Qt::AlignRight ? area.right() + 1 - size.width()
                                                          : qreal(area.left());
    const qreal y = area.top() + (area.height() - size.height()) / 2;
    if (glyphs)
        painter->drawGlyphRun(QPointF(x, y + ascent_), text.glyphs);
    else
        painter->drawStaticText(QPointF(x, y), text.shaped);
    painter->restore();
}

QColor MonitorRowDelegate::text_pen(const QStyleOptionViewItem& opt)
{
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    return opt.palette.color(group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                       : QPalette::Text);
}

} // namespace qrw
