#pragma once
// The program's message service: each message is a modal QMessageBox with
// exactly the message's text, title, icon and buttons.

#include "common/message.h"

#include <QPointer>
#include <QWidget>

namespace qrw {

class QMessageBoxService : public MessageService {
public:
    // Boxes are centred over `parent`, or over the active window when there
    // is none.
    explicit QMessageBoxService(QWidget* parent = nullptr) : parent_(parent) {}

    // Shows the box and waits for the answer. Closing the box answers Cancel,
    // or Ok where Ok is the only button.
    Answer ask(const Message& message) override;

private:
    QPointer<QWidget> parent_;
};

// The text as the box shows it: a carriage return alone, or followed by a line
// feed, breaks the line, as it does in the messages' own texts.
QString message_box_text(const QString& text);

} // namespace qrw
