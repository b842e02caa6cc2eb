#include "ui/lamp.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace qrw {

// --- Lamp ------------------------------------------------------------------------

Lamp::Lamp(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent); // white at rest
}

void Lamp::set_colour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    // An opaque colour covers every pixel of the lamp, so a change repaints
    // the lamp alone and not what lies beneath it (the frame and the caption
    // under the two lamps), which would otherwise be drawn again at each of
    // the poll's lamp changes.
    setAttribute(Qt::WA_OpaquePaintEvent, colour_.alpha() == 255);
    names_.show_on(*this, lit());
    update();
}

void Lamp::set_state_names(const QString& on, const QString& off)
{
    names_ = {on, off};
    names_.show_on(*this, lit());
}

void Lamp::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), colour_);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- IndicatorButton -------------------------------------------------------------

IndicatorButton::IndicatorButton(QWidget* parent)
    : QPushButton(parent), rest_colour_(QApplication::palette().color(QPalette::Button)),
      colour_(rest_colour_)
{
    setEnabled(false);
    setFocusPolicy(Qt::NoFocus);
}

void IndicatorButton::set_colour(const QColor& colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    names_.show_on(*this, lit());
    update();
}

void IndicatorButton::set_state_names(const QString& on, const QString& off)
{
    names_ = {on, off};
    names_.show_on(*this, lit());
}

bool IndicatorButton::event(QEvent* event)
{
    // A disabled button keeps a right-click to itself; a lamp has no menu of
    // its own, so the click goes on to the window's, as from a label.
    if (event->type() == QEvent::ContextMenu) {
        event->ignore();
        return false;
    }
    return QPushButton::event(event);
}

void IndicatorButton::paintEvent(QPaintEvent* /*event*/)
{
    // A raised button face filled with the colour; the disabled look of the
    // style would grey the colour out.
    QPainter painter(this);
    const QBrush face(colour_);
    qDrawWinButton(&painter, rect(), QApplication::palette(), false, &face);
}

void IndicatorButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && isEnabled())
        setEnabled(false);
}

// --- LineShape -------------------------------------------------------------------

LineShape::LineShape(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineShape::set_slope(Slope slope)
{
    slope_ = slope;
    update();
}

void LineShape::set_dotted(bool dotted)
{
    dotted_ = dotted;
    update();
}

void LineShape::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(
        QPen(palette().color(QPalette::WindowText), 1, dotted_ ? Qt::DotLine : Qt::SolidLine));
    const QRect r = rect();
    switch (slope_) {
    case Slope::Level:
        painter.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
        break;
    case Slope::Falling:
        painter.drawLine(r.topLeft(), r.bottomRight());
        break;
    case Slope::Rising:
        painter.drawLine(r.bottomLeft(), r.topRight());
        break;
    }
}

} // namespace qrw
