#include "link/exchange_outcome.h"

#include "link/frames.h"

namespace qrw {

namespace {

std::uint8_t byte_at(QByteArrayView bytes, qsizetype index)
{
    return std::uint8_t(bytes[index]);
}

int word_at(QByteArrayView bytes, qsizetype index)
{
    return byte_at(bytes, index) << 8 | byte_at(bytes, index + 1);
}

// True when a reply of the expected length answers the request: the same
// address and function code and, for a read, the byte count of the registers
// asked for. The protocol carries nothing more to pair them by: a late reply
// from the same module to an earlier read of the same size passes this test
// and cannot be told from the answer to this request.
bool answers(QByteArrayView request, QByteArrayView reply)
{
    if (request.size() < 2 || reply.size() < 3)
        return false;
    if (reply[0] != request[0] || reply[1] != request[1])
        return false;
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
        return chinese ? QStringLiteral("已接受") : QStringLiteral("accepted");
    case ExchangeOutcome::BadCrc:
        return chinese ? QStringLiteral("CRC 错误") : QStringLiteral("bad CRC");
    case ExchangeOutcome::WrongLength:
        return chinese
                   ? QStringLiteral("长度错误：收到 %1 字节，应为 %2 字节")
                         .arg(d.got)
                         .arg(d.expected)
                   : QStringLiteral("wrong length: got %1 of %2 bytes").arg(d.got).arg(d.expected);
    case ExchangeOutcome::Timeout:
        if (d.timeout_ms > 0)
            return chinese ? QStringLiteral("超时：%1 ms 内无应答").arg(d.timeout_ms)
                           : QStringLiteral("time-out: no reply within %1 ms").arg(d.timeout_ms);
        return chinese ? QStringLiteral("超时：无应答") : QStringLiteral("time-out: no reply");
    case ExchangeOutcome::Mismatch:
        return chinese ? QStringLiteral("应答与请求不符")
                       : QStringLiteral("reply does not match its request");
    case ExchangeOutcome::ExceptionReply:
        return chinese ? QStringLiteral("异常应答：代码 %1").arg(d.exception_code)
                       : QStringLiteral("exception reply: code %1").arg(d.exception_code);
    case ExchangeOutcome::PortClosed:
        return chinese ? QStringLiteral("端口已关闭或已断开")
                       : QStringLiteral("port closed or gone");
    case ExchangeOutcome::Refused:
        return chinese ? QStringLiteral("拒绝：另一次通讯正在进行")
                       : QStringLiteral("refused: another exchange is in progress");
    case ExchangeOutcome::BadRequest:
        return chinese ? QStringLiteral("未发送：参数超出帧的范围")
                       : QStringLiteral("not sent: the arguments do not fit the frame");
    case ExchangeOutcome::TakenOver:
        return chinese ? QStringLiteral("中止：读配置接管了通讯")
                       : QStringLiteral("ended: the configuration read-back took the link over");
    }
    return {};
}

QString describe_frame(QByteArrayView f, bool is_reply, bool chinese)
{
    if (f.isEmpty())
        return chinese ? QStringLiteral("无应答") : QStringLiteral("no reply");
    const auto unknown = [&] {
        if (chinese)
            return QStringLiteral("%1 字节").arg(f.size());
        return f.size() == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(f.size());
    };
    if (f.size() < 2)
        return unknown();
    const std::uint8_t function = byte_at(f, 1);
    const auto start_hex = [&] {
        return QStringLiteral("%1").arg(word_at(f, 2), 4, 16, QLatin1Char('0')).toUpper();
    };

    if (is_reply && f.size() == frame::exception_reply_length && (function & frame::exception_flag))
        return chinese ? QStringLiteral("功能 %2 的异常 %1").arg(byte_at(f, 2)).arg(function & 0x7F)
                       : QStringLiteral("exception %1 to function %2")
                             .arg(byte_at(f, 2))
                             .arg(function & 0x7F);
    if (function == frame::read_holding_registers) {
        if (is_reply && f.size() >= 3)
            return chinese ? QStringLiteral("应答 %1 个数据字节").arg(byte_at(f, 2))
                           : QStringLiteral("reply %1 data bytes").arg(byte_at(f, 2));
        if (!is_reply && f.size() == 8)
            return chinese ? QStringLiteral("读 %1 个寄存器，自 %2 起")
                                 .arg(word_at(f, 4))
                                 .arg(word_at(f, 2))
                           : QStringLiteral("read %1 registers from %2")
                                 .arg(word_at(f, 4))
                                 .arg(word_at(f, 2));
    }
    if (function == frame::command && f.size() == 8) {
        const QString text =
            chinese ? QStringLiteral("命令 %1 至 %2").arg(word_at(f, 4)).arg(start_hex())
                    : QStringLiteral("command %1 to %2").arg(word_at(f, 4)).arg(start_hex());
        if (!is_reply)
            return text;
        return chinese ? QStringLiteral("回送：%1").arg(text)
                       : QStringLiteral("echo of %1").arg(text);
    }
    if (function == frame::block_write && f.size() >= 5 &&
        f.size() == frame::block_length(byte_at(f, 4))) {
        const QString text = chinese ? QStringLiteral("%1 字节数据块").arg(byte_at(f, 4))
                                     : QStringLiteral("block of %1 bytes").arg(byte_at(f, 4));
        if (!is_reply)
            return text;
        return chinese ? QStringLiteral("回送：%1").arg(text)
                       : QStringLiteral("echo of %1").arg(text);
    }
    return unknown();
}

} // namespace qrw
