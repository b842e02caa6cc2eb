/*
 * Runs the read, command and block-write exchanges with the module over Com1. Each exchange takes
 * a claim, builds its frame, and passes it to send(), which clears the input, writes the frame,
 * records it in request_ and arms the reply timer. await_reply then runs a nested event loop until
 * the reply size, an exception reply, a vanished port or Rx_Timeout. conclude_read,
 * accept_unexamined or judge_waiting then settles the outcome through end_sent, which counts it
 * and publishes it to observers. depth_ and generation_ are shared with every Claim, so a
 * take-over is visible to the exchange it interrupted.
 */
#include "link/module_link.h"

#include "common/texts.h"
#include "link/frames.h"
#include "link/link_log.h"

#include <QCoreApplication>
#include <algorithm>

namespace qrw {

// The precise timer's handler sets Rx_Timeout and stops the timer, so each arming ticks at most
// once.
ModuleLink::ModuleLink(Com1& port, LinkView& view, QObject* parent)
    : QObject(parent), port_(port), view_(view)
{
    clock_.start();
    Rxd_Timer.setTimerType(Qt::PreciseTimer);
    // Only this handler sets Rx_Timeout true; arm_reply_timer clears it.
    connect(&Rxd_Timer, &QTimer::timeout, this, [this] {
        Rx_Timeout = true;
        Rxd_Timer.stop();
    });
    // Running from creation: its first tick only sets Rx_Timeout and stops it.
    Rxd_Timer.start(reply_timeout);
}

// The member halves carry the running value between calls, so whoever starts a CRC sets both to
// 255 first, as attempt_command does.
void ModuleLink::Calc_CRC(std::uint8_t Va)
{
    frame::CrcRegister reg{CRC_Hi, CRC_Lo};
    reg.Calc_CRC(Va);
    CRC_Hi = reg.CRC_Hi;
    CRC_Lo = reg.CRC_Lo;
}

void ModuleLink::crc_over(QByteArrayView bytes)
{
    // The same register value as Calc_CRC byte by byte from 255:255, a
    // table step a byte.
    const std::uint16_t crc = frame::crc16(bytes);
    CRC_Hi = std::uint8_t(crc >> 8);
    CRC_Lo = std::uint8_t(crc & 0xFF);
}

// --- the guard -------------------------------------------------------------

ModuleLink::Claim::Claim(Claim&& other) noexcept
    : link_(std::exchange(other.link_, nullptr)), generation_(other.generation_)
{
}

// Only a granted claim holds a link, so depth_ drops once for it; a moved-from or refused claim
// does nothing.
ModuleLink::Claim::~Claim()
{
    if (link_)
        --link_->depth_;
}

// Every grant raises generation_. For example, a Read holding 5 becomes taken over when a TakeOver
// claim gets 6, and stays so after that claim ends.
bool ModuleLink::Claim::taken_over() const
{
    return link_ && link_->generation_ != generation_;
}

ModuleLink::Claim ModuleLink::claim(ClaimKind kind)
{
    // A TakeOver claim is granted even while another is held; an Exclusive one only when none is.
    if (depth_ > 0 && kind == ClaimKind::Exclusive) {
        ++stats_.claims_refused;
        // Nothing is sent, so nothing is published; only the outcome tells.
        end_unsent(ExchangeOutcome::Refused);
        return Claim(nullptr, 0);
    }
    ++depth_;
    return Claim(this, ++generation_);
}

// --- watching ----------------------------------------------------------------

void ModuleLink::add_observer(LinkObserver* observer)
{
    // Null and repeated observers are ignored, so each registered one is told an event once.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ModuleLink::remove_observer(LinkObserver* observer)
{
    std::erase(observers_, observer);
}

bool ModuleLink::watched() const
{
    return !observers_.empty() || link_log().isDebugEnabled();
}

void ModuleLink::publish(FrameEvent::Direction direction, const QByteArray& bytes,
                         const OutcomeDetail& outcome)
{
    FrameEvent event;
    event.direction = direction;
    event.time = QDateTime::currentDateTime();
    // One clock reading serves both times. For example, sent at 1,000,000 ns and judged at
    // 13,500,000 ns gives a reply time of 12.5 ms.
    const qint64 now_ns = clock_.nsecsElapsed();
    event.elapsed_ms = now_ns / 1'000'000;
    event.port = port_.comm_port();
    event.bytes = bytes;
    event.outcome = outcome;
    if (direction == FrameEvent::Direction::Rx) {
        event.request = request_;
        if (outcome.outcome != ExchangeOutcome::Timeout)
            event.reply_ms = double(now_ns - sent_ns_) / 1e6;
    }
    qCDebug(link_log).noquote() << log_line(event);
    // An observer may remove itself (or another) while being told.
    const std::vector<LinkObserver*> observers = observers_;
    for (LinkObserver* observer : observers)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->frame_event(event);
}

void ModuleLink::end_unsent(ExchangeOutcome outcome)
{
    // A fresh detail, so got and expected from the previous exchange do not carry over; no counter
    // changes.
    last_outcome_ = OutcomeDetail{};
    last_outcome_.outcome = outcome;
}

void ModuleLink::end_sent(const OutcomeDetail& detail, const QByteArray& received)
{
    last_outcome_ = detail;
    // Every sent exchange that ends here counts once, so TakenOver and PortClosed count as
    // rejected.
    ++(detail.accepted() ? stats_.replies_accepted : stats_.replies_rejected);
    if (watched())
        publish(FrameEvent::Direction::Rx, received, detail);
}

// --- shared steps ----------------------------------------------------------

void ModuleLink::arm_reply_timer(std::chrono::milliseconds interval)
{
    Rxd_Timer.stop();
    Rxd_Timer.start(interval);
    Rx_Timeout = false;
}

void ModuleLink::discard_input_quietly()
{
    (void)port_.discard_input();
}

void ModuleLink::wait_for_timeout(const Claim& claim)
{
    while (!Rx_Timeout && !claim.taken_over())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool ModuleLink::await_reply(qsizetype expected, const Claim& claim)
{
    // WaitForMoreEvents sleeps until a port or timer event, so the loop does not spin.
    for (;;) {
        if (Rx_Timeout || claim.taken_over())
            break;
        const qsizetype waiting = port_.bytes_waiting();
        // Only an exact count ends the wait early; a count past it waits
        // for the time-out. A port that has gone away ends it at once, and
        // so does a whole exception reply: the module has said no.
        if (waiting < 0 || waiting == expected)
            break;
        // The input is only peeked at when exactly five bytes wait, so a longer read reply is
        // never examined early.
        if (waiting == frame::exception_reply_length &&
            frame::is_exception_reply(request_, port_.peek_input()))
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The count is taken again after the loop. For example, a tick with 12 of 47 bytes waiting, an
    // exception reply or a vanished port (negative count) all give false.
    return !claim.taken_over() && port_.bytes_waiting() == expected;
}

OutcomeDetail ModuleLink::judge_waiting(qsizetype expected, ReplyContent content)
{
    OutcomeDetail detail;
    QByteArray received;
    // A negative count means the port is gone, so nothing is read from it.
    if (port_.bytes_waiting() < 0) {
        detail.outcome = ExchangeOutcome::PortClosed;
        detail.expected = int(expected);
    } else {
        received = port_.peek_input();
        detail = judge_reply(request_, received, int(expected), content);
        if (detail.outcome == ExchangeOutcome::Timeout)
            detail.timeout_ms = timeout_ms_;
    }
    end_sent(detail, received);
    return detail;
}

OutcomeDetail ModuleLink::accept_unexamined(qsizetype expected)
{
    OutcomeDetail detail;
    detail.got = detail.expected = int(expected);
    // The input is copied only for a watcher; the bytes stay in the port either way.
    end_sent(detail, watched() ? port_.peek_input() : QByteArray());
    return detail;
}

OutcomeDetail ModuleLink::conclude_read(qsizetype expected)
{
    // await_reply can end without the full count, for example on a time-out; then the bytes stay
    // and are judged as they are.
    if (port_.bytes_waiting() != expected)
        return judge_waiting(expected, ReplyContent::Examined);
    view_.set_rxd_lamp(LampColour::Green);
    // take_input empties the port, and Tx_Buffer holds the reply from here on.
    Tx_Buffer = port_.take_input();
    Rx_Frame = Tx_Buffer;
    if (Rx_Frame.size() == expected && expected >= 2)
        crc_over(QByteArrayView(Rx_Frame).first(expected - 2));
    OutcomeDetail detail = judge_reply(request_, Rx_Frame, int(expected), ReplyContent::Examined);
    if (detail.outcome == ExchangeOutcome::Timeout)
        detail.timeout_ms = timeout_ms_;
    end_sent(detail, Rx_Frame);
    return detail;
}

bool ModuleLink::send(const QByteArray& frame, const Claim& claim,
                      std::chrono::milliseconds timeout)
{
    Rxd_Timer.stop();
    request_ = frame;
    timeout_ms_ = int(timeout.count());
    OutcomeDetail failure;
    failure.outcome = ExchangeOutcome::PortClosed;
    // A port that cannot discard its input ends the exchange as PortClosed without writing.
    if (port_.discard_input() == ComError::None) {
        QCoreApplication::processEvents();
        // A read-back run from an event handled just now has the link: this
        // exchange ends without sending.
        if (claim.taken_over()) {
            failure.outcome = ExchangeOutcome::TakenOver;
        } else {
            Tx_Buffer = frame;
            if (port_.output(Tx_Buffer) == ComError::None) {
                sent_ns_ = clock_.nsecsElapsed();
                ++stats_.frames_sent;
                // frame_sent is emitted for every frame the port took, watched or not.
                emit frame_sent(Tx_Buffer);
                if (watched())
                    publish(FrameEvent::Direction::Tx, Tx_Buffer, OutcomeDetail{});
                arm_reply_timer(timeout);
                return true;
            }
        }
    }
    // A TakenOver send publishes nothing; only a port failure shows as a failed Tx event.
    if (failure.outcome == ExchangeOutcome::PortClosed && watched())
        publish(FrameEvent::Direction::Tx, frame, failure);
    // The outcome is set directly, so a failed send changes no counter.
    last_outcome_ = failure;
    discard_input_quietly();
    return false;
}

std::optional<QByteArray> ModuleLink::request_frame(std::uint8_t address, std::uint8_t function,
                                                    std::int32_t start, std::int32_t count)
{
    auto frame = frame::request(address, function, start, count);
    if (!frame)
        return std::nullopt;
    // The frame fields and the CRC register are read back from the built bytes. For example, a
    // count of 21 gives Count_Hi 0x00 and Count_Lo 0x15, and bytes 6 and 7 are the CRC's low and
    // high halves.
    const auto byte = [&](int i) { return std::uint8_t((*frame)[i]); };
    Start_Hi = byte(2);
    Start_Lo = byte(3);
    Count_Hi = byte(4);
    Count_Lo = byte(5);
    CRC_Lo = byte(6);
    CRC_Hi = byte(7);
    return frame;
}

// --- the exchanges ---------------------------------------------------------

bool ModuleLink::Read(std::uint8_t Ats_Addr, std::uint8_t Ats_Func, std::int16_t Ats_Start_Addr,
                      std::int16_t Byte_Count, std::uint8_t ComCount)
{
    // The claim lives until Read returns, so its destructor releases the link after the final
    // discard.
    const Claim claim = this->claim();
    if (!claim)
        return false;
    if (ComCount < 3) {
        end_unsent(ExchangeOutcome::BadRequest);
        return false;
    }
    // Read refuses a negative start or count, although frame::request would send a negative start
    // as its 16-bit form.
    const auto frame = Ats_Start_Addr < 0 || Byte_Count < 0
                           ? std::nullopt
                           : request_frame(Ats_Addr, Ats_Func, Ats_Start_Addr, Byte_Count);
    if (!frame) {
        discard_input_quietly();
        end_unsent(ExchangeOutcome::BadRequest);
        return false;
    }
    if (!send(*frame, claim, timings_.reply))
        return false;

    bool result = false;
    // A taken-over wait is recorded without judging any bytes; every other end of the wait goes
    // through conclude_read.
    if (!await_reply(ComCount, claim) && claim.taken_over()) {
        end_sent(OutcomeDetail{ExchangeOutcome::TakenOver}, {});
    } else {
        // The wait is over, so its timer has nothing left to end. Left
        // running, its tick would only set Rx_Timeout, which no one reads
        // before the next exchange clears it on arming; stopped, it does not
        // wake the window once more after every reply.
        Rxd_Timer.stop();
        result = conclude_read(ComCount).accepted();
    }
    discard_input_quietly();
    return result;
}

bool ModuleLink::attempt_command(std::uint8_t Ats_Addr, std::uint8_t Ats_Func,
                                 std::int16_t Ats_Start_Addr, std::int16_t Byte_Count,
                                 const Claim& claim)
{
    // Err_Flag starts each attempt true and is cleared only by an accepted echo, and the result is
    // read from it. When no frame can be built, the CRC register stays at 255:255.
    Err_Flag = true;
    CRC_Hi = 255;
    CRC_Lo = 255;
    // Unlike Read, a negative start is sent. For example, command_address -4096 goes out as F0 00.
    const auto frame = Byte_Count < 0
                           ? std::nullopt
                           : request_frame(Ats_Addr, Ats_Func, Ats_Start_Addr, Byte_Count);
    if (!frame) {
        discard_input_quietly();
        end_unsent(ExchangeOutcome::BadRequest);
        return false;
    }
    if (!send(*frame, claim, timings_.reply))
        return false;

    // Any reply of the command frame's own length counts as its echo, whatever
    // the function code.
    constexpr qsizetype echo_length = frame::request_length;
    if (await_reply(echo_length, claim)) {
        Rxd_Timer.stop();
        Err_Flag = false;
        accept_unexamined(echo_length);
    } else if (claim.taken_over()) {
        end_sent(OutcomeDetail{ExchangeOutcome::TakenOver}, {});
    } else {
        judge_waiting(echo_length, ReplyContent::NotExamined);
    }
    discard_input_quietly();
    return !Err_Flag;
}

bool ModuleLink::WriteConfig_Value(std::uint8_t Ats_Addr, std::uint8_t Ats_Func,
                                   std::int16_t Ats_Start_Addr, std::int16_t Byte_Count)
{
    const Claim claim = this->claim();
    if (!claim)
        return false;
    // One claim covers every attempt and every question, so other exchanges are refused while the
    // operator decides.
    for (;;) {
        if (attempt_command(Ats_Addr, Ats_Func, Ats_Start_Addr, Byte_Count, claim))
            return true;
        // Every failed attempt alike brings the question; Retry builds and
        // sends the same frame again, without a limit.
        if (view_.ask(ui_text::com_error_question.in(view_.chinese())) != Answer::Retry)
            return false;
        // A port that closed when its device went away is opened again, so
        // that Retry reaches an adapter that is back.
        if (reopener_)
            (void)reopener_->Ensure_Com_Open();
    }
}

bool ModuleLink::Write_Str_Proess(std::uint8_t Ats_Addr, std::uint8_t Ats_Func,
                                  std::int32_t Ats_Start_Addr, std::uint8_t Byte_Count,
                                  std::int16_t Byte_Data_Num, std::uint8_t ComCount,
                                  const CfgData& Cfg_Data)
{
    const Claim claim = this->claim();
    if (!claim)
        return false;
    // For example, Byte_Data_Num 87 and Byte_Count 14 give last = 100, the final index of the
    // 101-byte block; a count of 15 would give 101 and be refused.
    const int last = int(Byte_Data_Num) + int(Byte_Count) - 1;
    const bool data_fits = Byte_Count > 0 && Byte_Data_Num >= 0 && last < int(Cfg_Data.size());
    const auto frame =
        data_fits ? frame::block(Ats_Addr, Ats_Func, Ats_Start_Addr,
                                 QByteArrayView(reinterpret_cast<const char*>(Cfg_Data.data()) +
                                                    Byte_Data_Num,
                                                Byte_Count))
                  : std::nullopt;
    if (!frame) {
        discard_input_quietly();
        end_unsent(ExchangeOutcome::BadRequest);
        return false;
    }
    // Byte 4 of a block frame is its length n, not a count, so Count_Hi and Count_Lo keep their
    // old values.
    Start_Hi = std::uint8_t((*frame)[2]);
    Start_Lo = std::uint8_t((*frame)[3]);
    CRC_Lo = std::uint8_t((*frame)[frame->size() - 2]);
    CRC_Hi = std::uint8_t((*frame)[frame->size() - 1]);

    if (!send(*frame, claim, timings_.block_reply))
        return false;

    if (await_reply(ComCount, claim)) {
        // The echo stays waiting and the reply timer keeps running; the next
        // exchange discards the echo before it sends.
        accept_unexamined(ComCount);
        return true;
    }
    if (claim.taken_over())
        end_sent(OutcomeDetail{ExchangeOutcome::TakenOver}, {});
    else
        judge_waiting(ComCount, ReplyContent::NotExamined);
    // Only a failed block write discards the input here.
    discard_input_quietly();
    return false;
}

} // namespace qrw
