#include "link/module_link.h"

#include "link/frames.h"

#include <QCoreApplication>

namespace qrw {

namespace {

Message com_error_question(bool chinese)
{
    if (chinese)
        return {QStringLiteral("通讯失败！"), QStringLiteral("写入错误"), Icon::Warning,
                Buttons::RetryCancel};
    return {QStringLiteral("The COM error!"), QStringLiteral("Error"), Icon::Warning,
            Buttons::RetryCancel};
}

QByteArray bytes(std::initializer_list<std::uint8_t> values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size()));
    for (auto v : values)
        out.append(char(v));
    return out;
}

} // namespace

ModuleLink::ModuleLink(Com1& port, LinkView& view, QObject* parent)
    : QObject(parent), port_(port), view_(view)
{
    Rxd_Timer.setTimerType(Qt::PreciseTimer);
    connect(&Rxd_Timer, &QTimer::timeout, this, [this] {
        Rx_Timeout = true;
        Rxd_Timer.stop();
    });
    // Running from creation: its first tick only sets Rx_Timeout and stops it.
    Rxd_Timer.start(reply_timeout);
}

void ModuleLink::ShiftR(std::uint8_t& VH, std::uint8_t& VL)
{
    frame::ShiftR(VH, VL);
}

void ModuleLink::Calc_CRC(std::uint8_t Va)
{
    frame::CrcRegister reg{CRC_Hi, CRC_Lo};
    reg.Calc_CRC(Va);
    CRC_Hi = reg.CRC_Hi;
    CRC_Lo = reg.CRC_Lo;
}

void ModuleLink::crc_over(QByteArrayView bytes)
{
    CRC_Hi = 255;
    CRC_Lo = 255;
    for (char c : bytes)
        Calc_CRC(std::uint8_t(c));
}

// --- the guard -------------------------------------------------------------

ModuleLink::Claim::Claim(Claim&& other) noexcept
    : link_(std::exchange(other.link_, nullptr)), generation_(other.generation_)
{
}

ModuleLink::Claim::~Claim()
{
    if (link_)
        --link_->depth_;
}

bool ModuleLink::Claim::taken_over() const
{
    return link_ && link_->generation_ != generation_;
}

ModuleLink::Claim ModuleLink::claim(ClaimKind kind)
{
    if (depth_ > 0 && kind == ClaimKind::Exclusive) {
        ++stats_.claims_refused;
        return Claim(nullptr, 0);
    }
    ++depth_;
    return Claim(this, ++generation_);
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
    for (;;) {
        if (Rx_Timeout || claim.taken_over())
            break;
        const qsizetype waiting = port_.bytes_waiting();
        // Only an exact count ends the wait early; a count past it waits
        // for the time-out. A port that has gone away ends it at once.
        if (waiting < 0 || waiting == expected)
            break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return !claim.taken_over() && port_.bytes_waiting() == expected;
}

bool ModuleLink::take_reply(qsizetype length)
{
    view_.set_rxd_lamp(LampColour::Green);
    Tx_Buffer = port_.take_input();
    Rx_Frame = Tx_Buffer;
    if (Rx_Frame.size() != length)
        return false;
    crc_over(QByteArrayView(Rx_Frame).first(length - 2));
    return CRC_Hi == std::uint8_t(Rx_Frame[length - 1]) &&
           CRC_Lo == std::uint8_t(Rx_Frame[length - 2]);
}

bool ModuleLink::send(const QByteArray& body, const Claim& claim, std::chrono::milliseconds timeout)
{
    Rxd_Timer.stop();
    if (port_.discard_input() == ComError::None) {
        QCoreApplication::processEvents();
        // A read-back run from an event handled just now has the link: this
        // exchange ends without sending.
        if (!claim.taken_over()) {
            Tx_Buffer = body + bytes({CRC_Lo, CRC_Hi});
            if (port_.output(Tx_Buffer) == ComError::None) {
                ++stats_.frames_sent;
                emit frame_sent(Tx_Buffer);
                arm_reply_timer(timeout);
                return true;
            }
        }
    }
    discard_input_quietly();
    return false;
}

QByteArray ModuleLink::request_body(std::uint8_t address, std::uint8_t function, frame::Field start,
                                    std::int16_t count)
{
    Start_Hi = start.hi;
    Start_Lo = start.lo;
    Count_Hi = std::uint8_t(count / 256);
    Count_Lo = std::uint8_t(count % 256);
    const QByteArray body = bytes({address, function, Start_Hi, Start_Lo, Count_Hi, Count_Lo});
    crc_over(body);
    return body;
}

// --- the exchanges ---------------------------------------------------------

bool ModuleLink::Read(std::uint8_t Ats_Addr, std::uint8_t Ats_Func, std::int16_t Ats_Start_Addr,
                      std::int16_t Byte_Count, std::uint8_t ComCount)
{
    const Claim claim = this->claim();
    if (!claim)
        return false;
    if (ComCount < 3)
        return false;
    if (Ats_Start_Addr < 0 || Byte_Count < 0) {
        discard_input_quietly();
        return false;
    }

    const frame::Field start{std::uint8_t(Ats_Start_Addr / 256),
                             std::uint8_t(Ats_Start_Addr % 256)};
    const QByteArray body = request_body(Ats_Addr, Ats_Func, start, Byte_Count);
    if (!send(body, claim, reply_timeout))
        return false;

    const bool result = await_reply(ComCount, claim) && take_reply(ComCount);
    ++(result ? stats_.replies_accepted : stats_.replies_rejected);
    discard_input_quietly();
    return result;
}

bool ModuleLink::attempt_command(std::uint8_t Ats_Addr, std::uint8_t Ats_Func,
                                 std::int16_t Ats_Start_Addr, std::int16_t Byte_Count,
                                 const Claim& claim)
{
    Err_Flag = true;
    CRC_Hi = 255;
    CRC_Lo = 255;
    const auto start = frame::start_field(Ats_Start_Addr);
    if (!start || Byte_Count < 0) {
        discard_input_quietly();
        return false;
    }
    const QByteArray body = request_body(Ats_Addr, Ats_Func, *start, Byte_Count);
    if (!send(body, claim, reply_timeout))
        return false;

    if (await_reply(8, claim)) {
        Rxd_Timer.stop();
        Err_Flag = false;
    }
    discard_input_quietly();
    ++(Err_Flag ? stats_.replies_rejected : stats_.replies_accepted);
    return !Err_Flag;
}

bool ModuleLink::WriteConfig_Value(std::uint8_t Ats_Addr, std::uint8_t Ats_Func,
                                   std::int16_t Ats_Start_Addr, std::int16_t Byte_Count)
{
    const Claim claim = this->claim();
    if (!claim)
        return false;
    for (;;) {
        if (attempt_command(Ats_Addr, Ats_Func, Ats_Start_Addr, Byte_Count, claim))
            return true;
        // Every failed attempt alike brings the question; Retry builds and
        // sends the same frame again, without a limit.
        if (view_.ask(com_error_question(view_.chinese())) != Answer::Retry)
            return false;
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
    const auto start = frame::start_field(Ats_Start_Addr);
    const int last = int(Byte_Data_Num) + int(Byte_Count) - 1;
    if (!start || Byte_Count == 0 || Byte_Data_Num < 0 || last >= int(Cfg_Data.size())) {
        discard_input_quietly();
        return false;
    }
    Start_Hi = start->hi;
    Start_Lo = start->lo;
    QByteArray body = bytes({Ats_Addr, Ats_Func, Start_Hi, Start_Lo, Byte_Count});
    for (int i = Byte_Data_Num; i <= last; ++i)
        body.append(char(Cfg_Data[std::size_t(i)]));
    crc_over(body);

    if (!send(body, claim, block_reply_timeout))
        return false;

    if (await_reply(ComCount, claim)) {
        // The echo stays waiting and the reply timer keeps running; the next
        // exchange discards the echo before it sends.
        ++stats_.replies_accepted;
        return true;
    }
    ++stats_.replies_rejected;
    discard_input_quietly();
    return false;
}

} // namespace qrw
