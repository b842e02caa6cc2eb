#include "ui/up_down.h"

#include <QKeyEvent>
#include <QToolButton>

namespace qrw {

namespace {

QToolButton* arrow_button(QWidget* parent, Qt::ArrowType arrow, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(arrow_button(this, Qt::UpArrow, "up")),
      down_(arrow_button(this, Qt::DownArrow, "down"))
{
    // Pressing an arrow takes the focus first, as a click on the spinner
    // would: a text box that the operator leaves this way sees its focus go
    // before the value steps.
    setFocusPolicy(Qt::StrongFocus);
    for (QToolButton* button : {up_, down_})
        connect(button, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
    connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
    place_buttons();
}

void UpDown::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = qMax(minimum, maximum);
    setValue(value_);
}

void UpDown::setValue(int value)
{
    value = qBound(minimum_, value, maximum_);
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged(value_);
}

void UpDown::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_buttons();
}

void UpDown::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepUp();
        break;
    case Qt::Key_Down:
        stepDown();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDown::place_buttons()
{
    // Side by side (down left, up right) when wider than tall, else stacked
    // with up on top.
    const int w = width();
    const int h = height();
    if (w > h) {
        down_->setGeometry(0, 0, w / 2, h);
        up_->setGeometry(w / 2, 0, w - w / 2, h);
    } else {
        up_->setGeometry(0, 0, w, h / 2);
        down_->setGeometry(0, h / 2, w, h - h / 2);
    }
}

} // namespace qrw
