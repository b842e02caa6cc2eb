#pragma once
// Draws the cells of the link monitor's table. The style draws each cell's
// background, selection, icon and focus as usual; the text is laid out once
// per cell and kept, so that a repaint of the table (as it follows the newest
// row) only places glyphs instead of shaping every visible text again. The
// texts kept are named by the event's serial, the column and the width they
// were elided to, so a row dropped from the ring or a resized column never
// shows an old text; a change of language or a reset of the rows forgets
// them all. Only about the rows in sight are kept.

#include <QFont>
#include <QFontMetrics>
#include <QHash>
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

    // The text drawn for `index` in a text area `width` pixels wide, elided
    // as the table elides, in `font`.
    const QStaticText& laid_out(const QModelIndex& index, int width, const QFont& font,
                                Qt::TextElideMode elide) const;
    int kept() const { return int(texts_.size()); }

    // Once more texts than this, or than two screenfuls of cells, are kept,
    // those of rows out of sight are forgotten.
    static constexpr int min_kept = 256;

private:
    struct Kept {
        int width = 0;
        QStaticText text;
    };
    // The text as drawn in `width` pixels: whole, or cut off with an ellipsis.
    QString elided(const QString& text, int width, const QFont& font,
                   Qt::TextElideMode elide) const;
    int advance(QChar c, const QFontMetrics& metrics) const;
    void forget() const;
    void forget_unseen(const QStyleOptionViewItem& option) const;

    const LinkMonitorModel& model_;
    mutable QHash<quint64, Kept> texts_;
    mutable QFont font_;
    mutable QHash<char16_t, int> advances_; // of single characters, in font_
};

} // namespace qrw
