/*
 * Classifies what came back for a request and turns outcomes and frames into user-facing texts in
 * either language. judge_reply runs its tests in a fixed order (empty, exception, length, whether
 * content is examined, CRC, then pairing through answers()), and the first that applies decides
 * the outcome. outcome_text formats an OutcomeDetail from judge_reply, and describe_frame names a
 * raw request or reply by its function byte and length.
 */
#include "link/exchange_outcome.h"

#include "common/texts.h"
#include "link/frames.h"

namespace qrw {

namespace {

std::uint8_t byte_at(QByteArrayView bytes, qsizetype index)
{
    return std::uint8_t(bytes[index]);
}

int word_at(QByteArrayView bytes, qsizetype index)
{
    // Big-endian: bytes 0x01 0x2C give 300. Reads index and index + 1, so callers check the size
    // first.
    return byte_at(bytes, index) << 8 | byte_at(bytes, index + 1);
}

// True when a reply of the expected length answers the request: the same
// address and function code and, for a read, the byte count of the registers
// asked for. The protocol carries nothing more to pair them by: a late reply
// from the same module to an earlier read of the same size passes this test
// and cannot be told from the answer to this request.
bool answers(QByteArrayView request, QByteArrayView reply)
{
    // Address and function need two request bytes; the read's byte count sits at reply index 2,
    // hence three.
    if (request.size() < 2 || reply.size() < 3)
        return false;
    if (reply[0] != request[0] || reply[1] != request[1])
        return false;
    // A read request holds its register count at bytes 4 and 5: a count of 3 needs a reply byte
    // count of 6. A shorter request skips this test.
    if (byte_at(request, 1) == frame::read_holding_registers && request.size() >= 6)
        return int(byte_at(reply, 2)) == 2 * word_at(request, 4);
    return true;
}

} // namespace

OutcomeDetail judge_reply(QByteArrayView request, QByteArrayView reply, int expected,
                          ReplyContent content)
{
    OutcomeDetail detail;
    detail.expected = expected;
    detail.got = int(reply.size());
    if (reply.isEmpty()) {
        detail.outcome = ExchangeOutcome::Timeout;
    } else if (frame::is_exception_reply(request, reply)) {
        detail.outcome = ExchangeOutcome::ExceptionReply;
        detail.exception_code = byte_at(reply, 2);
    } else if (reply.size() != expected) {
        detail.outcome = ExchangeOutcome::WrongLength;
    } else if (content == ReplyContent::NotExamined) {
        detail.outcome = ExchangeOutcome::Accepted;
    } else if (!frame::crc_matches(reply)) {
        detail.outcome = ExchangeOutcome::BadCrc;
    } else if (!answers(request, reply)) {
        detail.outcome = ExchangeOutcome::Mismatch;
    } else {
        detail.outcome = ExchangeOutcome::Accepted;
    }
    return detail;
}

QString outcome_text(const OutcomeDetail& d, bool chinese)
{
    switch (d.outcome) {
    case ExchangeOutcome::Accepted:
        return ui_text::outcome_accepted.in(chinese);
    case ExchangeOutcome::BadCrc:
        return ui_text::outcome_bad_crc.in(chinese);
    case ExchangeOutcome::WrongLength:
        return ui_text::outcome_wrong_length.in(chinese).arg(d.got).arg(d.expected);
    case ExchangeOutcome::Timeout:
        // A timeout_ms of zero or less gives the text without a duration.
        if (d.timeout_ms > 0)
            return ui_text::outcome_timeout_within.in(chinese).arg(d.timeout_ms);
        return ui_text::outcome_timeout.in(chinese);
    case ExchangeOutcome::Mismatch:
        return ui_text::outcome_mismatch.in(chinese);
    case ExchangeOutcome::ExceptionReply:
        return ui_text::outcome_exception.in(chinese).arg(d.exception_code);
    case ExchangeOutcome::PortClosed:
        return ui_text::outcome_port_closed.in(chinese);
    case ExchangeOutcome::Refused:
        return ui_text::outcome_refused.in(chinese);
    case ExchangeOutcome::BadRequest:
        return ui_text::outcome_bad_request.in(chinese);
    case ExchangeOutcome::TakenOver:
        return ui_text::outcome_taken_over.in(chinese);
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

QString describe_frame(QByteArrayView f, bool is_reply, bool chinese)
{
    if (f.isEmpty())
        return ui_text::frame_no_reply.in(chinese);
    const auto unknown = [&] {
        return f.size() == 1 ? ui_text::frame_one_byte.in(chinese)
                             : ui_text::frame_bytes.in(chinese).arg(f.size());
    };
    if (f.size() < 2)
        return unknown();
    const std::uint8_t function = byte_at(f, 1);
    const auto start_hex = [&] {
        return QStringLiteral("%1").arg(word_at(f, 2), 4, 16, QLatin1Char('0')).toUpper();
    };
    // A reply repeats its request; the echo is named after what it repeats.
    const auto echo = [&](const QString& text) {
        return is_reply ? ui_text::frame_echo.in(chinese).arg(text) : text;
    };

    // The function byte with its flag cleared names the rejected function: 0x83 gives 3, and byte
    // 2 is the exception code.
    if (is_reply && f.size() == frame::exception_reply_length && (function & frame::exception_flag))
        return ui_text::frame_exception.in(chinese).arg(byte_at(f, 2)).arg(function & 0x7F);
    if (function == frame::read_holding_registers) {
        if (is_reply && f.size() >= 3)
            return ui_text::frame_read_reply.in(chinese).arg(byte_at(f, 2));
        if (!is_reply && f.size() == 8)
            return ui_text::frame_read_request.in(chinese).arg(word_at(f, 4)).arg(word_at(f, 2));
    }
    if (function == frame::command && f.size() == 8)
        return echo(ui_text::frame_command.in(chinese).arg(word_at(f, 4)).arg(start_hex()));
    // The length must equal what byte 4 announces through block_length, so a truncated or padded
    // block falls through to unknown().
    if (function == frame::block_write && f.size() >= 5 &&
        f.size() == frame::block_length(byte_at(f, 4)))
        return echo(ui_text::frame_block.in(chinese).arg(byte_at(f, 4)));
    return unknown();
}

} // namespace qrw
