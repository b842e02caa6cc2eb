#pragma once
// A modal message as the operator sees it, and the service that shows it.
// The program shows a QMessageBox; tests install a scripted service that
// records every message and answers from a queue.

#include <QString>

namespace qrw {

enum class Icon { None, Information, Warning };
enum class Buttons { Ok, OkCancel, RetryCancel };
// Closing a box counts as Cancel, or as Ok where Ok is the only button.
enum class Answer { Ok, Cancel, Retry };

struct Message {
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    friend bool operator==(const Message&, const Message&) = default;
};

class MessageService {
public:
    virtual ~MessageService() = default;
    virtual Answer ask(const Message& message) = 0;
};

} // namespace qrw
