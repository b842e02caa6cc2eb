#pragma once
// Draws the cells of the link monitor's table. The style draws each cell's
// background, selection, icon and focus as usual; the text is laid out once
// per cell and kept, so that a repaint of the table only places glyphs
// instead of laying every visible text out again. The texts kept are named by
// the event's serial, the column and the width they were elided to, so a row
// dropped from the ring or a resized column never shows an old text; a change
// of language or a reset of the rows forgets them all. Only about the rows in
// sight are kept.
//
// Most cells are plain ASCII (times, ports, frames in hex, numbers) in a font
// that has every character: those are laid out from the font's own glyphs and
// advances, character by character, and only the others (the meanings and
// outcomes in Chinese) go through full text shaping.
//
// Most cells look the same tick after tick: the ports, functions, meanings
// and outcomes of a poll repeat, and a module that holds still sends the same
// reply. A cell seen a second time is drawn once more into an image of its
// own, background, grid edges, icon and text, and every later cell that would
// look the same is one copy of that image. Cells are told apart by their
// text, column, size, state and colours; the images go when the font, the
// palette, the style or the kind of surface drawn on changes, and only a
// bounded number of bytes of them are kept. A cell drawn on a surface that
// is not a plain image with no scaling (a printer, a scaled painter) is
// drawn directly, as is one seen only once.
//
// A cell seen once, such as the time of a row, mostly starts as the cells
// before it did ("12:00:01." of "12:00:01.250"). A left-aligned plain ASCII
// text that fits its cell is drawn from the kept image of the same cell
// showing only such a start, ended by a separator, with the rest of its
// glyphs drawn over it where the whole text would place them: the glyphs of
// a text are blended one after the other, so the pixels are those of the
// whole text drawn at once.

#include <QCache>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QRawFont>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace qrw {

class LinkMonitorModel;

class MonitorRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MonitorRowDelegate(const LinkMonitorModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // A cell's text as laid out for a text area `width` pixels wide, elided
    // as the table elides, in `font`: either placed glyphs of the font itself
    // or a shaped text.
    struct Kept {
        int width = 0;      // of the text area it was laid out for
        QString shown;      // the text drawn, elided
        QGlyphRun glyphs;   // the glyphs on their baseline, from x = 0
        qreal advance = 0;  // the glyphs' width
        QStaticText shaped; // when the glyphs are not the font's own
    };
    const Kept& laid_out(const QModelIndex& index, int width, const QFont& font,
                         Qt::TextElideMode elide) const;
    int kept() const { return int(texts_.size()); }
    // Whether cells are copied from kept images (the default), or all drawn.
    void set_copying(bool on) const;
    // Cells kept as images, and the times one was copied instead of drawn.
    int cells_kept() const { return int(cells_.size()); }
    quint64 cells_copied() const { return copied_; }
    // The times a cell was drawn from the kept image of a start of its text.
    quint64 cells_from_start() const { return from_start_; }

    // The images of cells kept take at most this many kibibytes.
    static constexpr int cells_kib = 2048;

    // Once more texts than this, or than two screenfuls of cells, are kept,
    // those of rows out of sight are forgotten.
    static constexpr int min_kept = 256;

    // What a cell looks like, but for where it is.
    struct CellKey {
        QString text;
        QSize size;
        quint32 state = 0;
        int column = 0;
        QRgb background = 0;
        QRgb foreground = 0;
        bool icon = false;
        bool operator==(const CellKey&) const = default;
    };

private:
    // Draws the cell in full: grid edges, the style's background, icon and
    // focus, and its text (or `text` in its place).
    void draw_cell(QPainter* painter, QStyleOptionViewItem& opt, const QModelIndex& index,
                   const QString* text = nullptr) const;
    // The text area of a cell whose option draw_cell() has prepared.
    static QRect text_area(const QStyleOptionViewItem& opt);
    // Whether cells may be copied onto the painter's surface; sets what is
    // under the cells and forgets the images when the surface changed.
    bool can_copy(QPainter* painter, const QStyleOptionViewItem& option,
                  const QStyleOptionViewItem& opt) const;
    CellKey key_of(const QStyleOptionViewItem& opt, const QModelIndex& index,
                   const QString& text) const;
    // The kept image of the cell, made now if it is seen the second time;
    // null when it is to be drawn directly.
    const QImage* cell_image(QPainter* painter, const QStyleOptionViewItem& option,
                             QStyleOptionViewItem& opt, const QModelIndex& index) const;
    // The kept image of a cell that looks as `key` says, made now from the
    // cell of `index` showing `key.text` if it is seen the second time.
    const QImage* kept_image(const CellKey& key, QPainter* painter,
                             const QStyleOptionViewItem& option, const QStyleOptionViewItem& opt,
                             const QModelIndex& index) const;
    // Draws the cell from the kept image of a start of its text and the rest
    // of its glyphs; false when there is none to draw from.
    bool draw_from_start(QPainter* painter, const QStyleOptionViewItem& option,
                         QStyleOptionViewItem& opt, const QModelIndex& index) const;
    // `text` laid out as laid_out() lays out a cell's, kept nowhere; the
    // font must be in use (use_font()).
    Kept lay_out(const QString& text, int width, const QFont& font, Qt::TextElideMode elide) const;
    // The colour the text of a cell with this option is drawn in.
    static QColor text_pen(const QStyleOptionViewItem& opt);
    // The text as drawn in `width` pixels: whole, or cut off with an ellipsis.
    QString elided(const QString& text, int width, const QFont& font,
                   Qt::TextElideMode elide) const;
    int advance(QChar c, const QFontMetrics& metrics) const;
    // Lays out `text` from the font's own glyphs: false when the font lacks
    // one, or the text is not plain ASCII.
    bool place_glyphs(const QString& text, int width, Qt::TextElideMode elide, Kept& kept) const;
    void use_font(const QFont& font) const;
    void forget() const;
    void forget_unseen(const QStyleOptionViewItem& option) const;

    const LinkMonitorModel& model_;
    mutable QHash<quint64, Kept> texts_;
    mutable QFont font_;
    mutable QHash<char16_t, int> advances_; // of single characters, in font_
    mutable QRawFont raw_;                  // font_'s own glyphs
    mutable qreal ascent_ = 0;              // and where a shaped line has
    mutable qreal line_height_ = 0;         // its baseline, and its height

    // What every kept image was drawn with; when any of it changes, they go.
    struct Surface {
        QImage::Format format = QImage::Format_Invalid;
        const QStyle* style = nullptr;
        QPalette palette;
        QFont font;
        QRgb base = 0; // under the cells
        bool operator==(const Surface&) const = default;
    };
    mutable Surface surface_;
    mutable QCache<CellKey, QImage> cells_{cells_kib};
    mutable QSet<size_t> seen_once_; // cells seen once, by their key's hash
    mutable QRgb under_ = 0;         // the colour under the cells, when they are copied
    mutable quint64 copied_ = 0;
    mutable quint64 from_start_ = 0;
    mutable bool copying_ = true;
};

size_t qHash(const MonitorRowDelegate::CellKey& key, size_t seed = 0);

} // namespace qrw
