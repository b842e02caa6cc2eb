/*
 * Defines the link's logging category and turns one event into a single line: time, port,
 * direction, upper-case hex bytes and the frame's meaning, with the outcome and reply time where
 * they apply.
 */
#include "link/link_log.h"

namespace qrw {

// Debug messages are off unless a rule enables them.
Q_LOGGING_CATEGORY(link_log, "qrw418.link", QtInfoMsg)

QString log_line(const FrameEvent& e)
{
    const bool rx = e.direction == FrameEvent::Direction::Rx;
    QString line = QStringLiteral("%1 ms COM%2 %3 ")
                       .arg(e.elapsed_ms)
                       .arg(e.port)
                       .arg(rx ? QStringLiteral("rx") : QStringLiteral("tx"));
    line +=
        e.bytes.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(e.bytes.toHex(' ')).toUpper();
    line += QStringLiteral(" | ") + describe_frame(e.bytes, rx, false);
    // A sent frame the port took carries Accepted, so only replies and failed sends show an
    // outcome.
    if (rx || !e.outcome.accepted())
        line += QStringLiteral(" | ") + outcome_text(e.outcome, false);
    if (e.reply_ms)
        line += QStringLiteral(" | %1 ms").arg(*e.reply_ms, 0, 'f', 1);
    return line;
}

} // namespace qrw
