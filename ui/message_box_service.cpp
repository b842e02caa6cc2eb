#include "ui/message_box_service.h"

#include <QApplication>
#include <QMessageBox>

namespace qrw {

namespace {

QMessageBox::Icon box_icon(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons box_buttons(Buttons buttons)
{
    switch (buttons) {
    case Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

Answer closed_answer(Buttons buttons)
{
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

} // namespace

QString message_box_text(const QString& text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    return shown;
}

Answer QMessageBoxService::ask(const Message& message)
{
    QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
    QMessageBox box(box_icon(message.icon), message.title, message_box_text(message.text),
                    box_buttons(message.buttons), parent);
    box.setTextFormat(Qt::PlainText);
    // A box over a disabled window (a calibration or a transfer disables the
    // main window) would inherit the disabled state and take no answer.
    if (!box.isEnabled())
        box.setEnabled(true);
    // The first button is the default, as Enter expects.
    box.setDefaultButton(message.buttons == Buttons::RetryCancel ? QMessageBox::Retry
                                                                 : QMessageBox::Ok);
    box.exec();

    // Closing the box "clicks" its escape button: Cancel where there is one,
    // else the only button.
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Retry:
        return Answer::Retry;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return closed_answer(message.buttons);
    }
}

} // namespace qrw
