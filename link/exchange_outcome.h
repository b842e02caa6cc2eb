#pragma once
// Why an exchange with the module ended, as one value that the link produces
// where it judges the reply; the exchanges' boolean results derive from it.
// Also the words for outcomes and frames that the link monitor, the log and
// the command line show. Pure: no QObject, no port.

#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace qrw {

enum class ExchangeOutcome {
    Accepted,       // the reply the request asked for
    BadCrc,         // the right length, but its CRC does not match
    WrongLength,    // some bytes, but not the expected number, by the end of the wait
    Timeout,        // not one byte by the end of the wait
    Mismatch,       // a sound reply that does not answer this request
    ExceptionReply, // the module refused the request (function | 0x80, a code)
    PortClosed,     // the port is not open, or went away during the exchange
    Refused,        // another exchange holds the link: nothing was sent
    BadRequest,     // the arguments do not fit the frame: nothing was sent
    TakenOver,      // the configuration read-back took the link over meanwhile
};

struct OutcomeDetail {
    ExchangeOutcome outcome = ExchangeOutcome::Accepted;
    int got = 0;                     // bytes received (WrongLength)
    int expected = 0;                // bytes expected
    std::uint8_t exception_code = 0; // ExceptionReply
    int timeout_ms = 0;              // Timeout: how long the link waited

    bool accepted() const { return outcome == ExchangeOutcome::Accepted; }
    friend bool operator==(const OutcomeDetail&, const OutcomeDetail&) = default;
};

// Whether the content of a reply of the expected length is examined. A read's
// reply is; the command and block-write exchanges take any bytes of the
// right length.
enum class ReplyContent { Examined, NotExamined };

// Judges the bytes received for request by the end of its wait (all of them,
// in order): nothing is a time-out; a complete exception reply to the request
// is one; any other length than `expected` is wrong; then, when the content
// is examined, the CRC and whether the reply answers the request (its
// address, its function code and, for a read, the byte count of the
// registers asked for).
OutcomeDetail judge_reply(QByteArrayView request, QByteArrayView reply, int expected,
                          ReplyContent content);

// The outcome in words, e.g. "time-out: no reply within 400 ms",
// "wrong length: got 12 of 47 bytes".
QString outcome_text(const OutcomeDetail& detail, bool chinese);

// A frame's meaning in words: "read 21 registers from 0", "reply 42 data
// bytes", "command 1 to F000", "block of 14 bytes", "exception 2 to
// function 3". is_reply tells a reply from a request.
QString describe_frame(QByteArrayView frame, bool is_reply, bool chinese);

} // namespace qrw
