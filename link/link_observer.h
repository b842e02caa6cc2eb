#pragma once
// Watching the link: each frame it sends and each reply it judges, as an
// event handed to every observer the link has (the link monitor window, the
// logging category, the command line).

#include "link/exchange_outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <optional>

namespace qrw {

struct FrameEvent {
    enum class Direction { Tx, Rx };
    Direction direction = Direction::Tx;
    QDateTime time;        // wall clock
    qint64 elapsed_ms = 0; // monotonic, since the link was created
    int port = 0;          // COM number
    QByteArray bytes;      // the frame sent, or what was received (empty on time-out)
    QByteArray request;    // Rx: the request this reply was judged against
    OutcomeDetail outcome; // Rx: the judgement; Tx: Accepted when handed to the port, else why not
    std::optional<double> reply_ms; // Rx: request-to-reply time
};

class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    // Called on the link's thread, in the middle of an exchange: keep it short
    // and start no exchange from here.
    virtual void frame_event(const FrameEvent& event) = 0;
};

} // namespace qrw
