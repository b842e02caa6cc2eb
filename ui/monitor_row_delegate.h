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

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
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

    // Once more texts than this, or than two screenfuls of cells, are kept,
    // those of rows out of sight are forgotten.
    static constexpr int min_kept = 256;

private:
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
};

} // namespace qrw
