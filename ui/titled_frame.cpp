#include "ui/titled_frame.h"

#include <QPainter>
#include <QRegion>

namespace qrw {

namespace {

// The border is two lines of this grey and of a lighter grey, one pixel
// apart, which reads as a groove: the darker line outside at the top and
// left, inside at the bottom and right.
const QColor groove_dark{160, 160, 160};
const QColor groove_light = groove_dark.lighter(150);
// The border's top edge lies this far below the frame's top, so that it runs
// through the middle of the caption's line.
constexpr int border_top_px = 6;
// The caption starts this far from the frame's left edge; the border is left
// out under it and this much to either side of it.
constexpr int caption_left_px = 6;
constexpr int caption_padding_px = 1;

} // namespace

TitledFrame::TitledFrame(QWidget* parent) : QGroupBox(parent) {}

void TitledFrame::set_title_colour(const QColor& colour)
{
    if (colour == title_colour_)
        return;
    title_colour_ = colour;
    update();
}

void TitledFrame::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // The caption's place is as wide as its text and one blank, so that the
    // border stops a little short of the text on the right too.
    const int text_width = metrics.size(Qt::TextShowMnemonic, title() + QLatin1Char(' ')).width();
    const QRect caption(caption_left_px, 0, text_width + 2 * caption_padding_px, metrics.height());

    painter.setClipRegion(QRegion(rect()) - caption);
    const int right = width() - 1;
    const int bottom = height() - 1;
    painter.setPen(groove_dark);
    painter.drawLine(0, border_top_px, right, border_top_px);
    painter.drawLine(0, border_top_px, 0, bottom);
    painter.drawLine(1, bottom - 1, right - 1, bottom - 1);
    painter.drawLine(right - 1, border_top_px + 1, right - 1, bottom - 1);
    painter.setPen(groove_light);
    painter.drawLine(1, border_top_px + 1, right - 1, border_top_px + 1);
    painter.drawLine(1, border_top_px + 1, 1, bottom - 1);
    painter.drawLine(1, bottom, right, bottom);
    painter.drawLine(right, border_top_px + 1, right, bottom);
    painter.setClipping(false);

    painter.setPen(title_colour_);
    painter.drawText(caption.adjusted(caption_padding_px, 0, -caption_padding_px, 0),
                     Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic, title());
}

} // namespace qrw
