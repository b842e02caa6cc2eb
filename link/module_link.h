#pragma once
// The module link: framing state, CRC and the three request/reply exchanges
// with the module (register read, command frame, block write).
//
// An exchange writes one frame, then waits for the reply in a nested event
// loop, so timers and clicks go on meanwhile; the wait sleeps until bytes
// arrive or the reply timer ticks. No failure of an exchange reaches its
// caller: each reports success as a boolean.
//
// Only one frame is ever outstanding. The link itself is the single place
// that decides (see claim()): while an exchange is in progress, any other
// exchange is refused, except the configuration read-back, which may take
// the link over from a poll read that is waiting (a port choice handled
// inside that wait runs it). The read that was taken over ends without a
// reply as soon as the read-back is over.
//
// Each exchange ends with one outcome (last_outcome()); the boolean results
// derive from it. Observers see each frame sent and each reply judged, and
// the logging category "qrw418.link" prints the same. With neither, the link
// builds no event at all.

#include "link/com1.h"
#include "link/exchange_outcome.h"
#include "link/frames.h"
#include "link/link_observer.h"
#include "link/link_view.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace qrw {

using namespace std::chrono_literals;

// The configuration block: 101 bytes, indexes 0 to 100.
using CfgData = std::array<std::uint8_t, 101>;

// How long an exchange waits for its reply. The defaults are the tool's own
// and the product never changes them; tests pass shorter ones so that a run
// through many time-outs does not wait out the full times.
struct LinkTimings {
    static constexpr auto reply_timeout = 400ms;        // register read, command frame
    static constexpr auto block_reply_timeout = 1000ms; // block write

    std::chrono::milliseconds reply = reply_timeout;
    std::chrono::milliseconds block_reply = block_reply_timeout;
};

class ModuleLink : public QObject {
    Q_OBJECT
public:
    static constexpr auto reply_timeout = LinkTimings::reply_timeout;
    static constexpr auto block_reply_timeout = LinkTimings::block_reply_timeout;

    ModuleLink(Com1& port, LinkView& view, QObject* parent = nullptr);

    // The reply waits of the exchanges that start from now on.
    void set_timings(const LinkTimings& timings) { timings_ = timings; }
    const LinkTimings& timings() const { return timings_; }

    // Shared link state. The read-back uses the same fields for its own
    // exchange; everything but Rx_Frame is scratch for each exchange.
    std::uint8_t CRC_Hi = 255;
    std::uint8_t CRC_Lo = 255;
    std::uint8_t Start_Hi = 0;
    std::uint8_t Start_Lo = 0;
    std::uint8_t Count_Hi = 0;
    std::uint8_t Count_Lo = 0;
    std::uint8_t Module_Addr = 0; // the read-back's own request fields
    std::uint8_t Func_Code = 0;
    QByteArray Tx_Buffer;
    QByteArray Rx_Frame;
    bool Rx_Timeout = false;
    // True while the current attempt of a command frame has not succeeded.
    bool Err_Flag = false;
    // The one-shot reply timer: its tick sets Rx_Timeout and stops it.
    QTimer Rxd_Timer;

    // Adds one byte to the CRC register CRC_Hi:CRC_Lo (CRC-16/MODBUS).
    void Calc_CRC(std::uint8_t Va);

    // Reads Byte_Count registers from Ats_Start_Addr; true when exactly
    // ComCount reply bytes with a matching CRC arrived in time and they answer
    // this request (address, function code, byte count). An exception reply
    // ends the wait at once and is refused. The reply timer is stopped when
    // the wait ends, so it does not tick after the reply.
    bool Read(std::uint8_t Ats_Addr, std::uint8_t Ats_Func, std::int16_t Ats_Start_Addr,
              std::int16_t Byte_Count, std::uint8_t ComCount);
    // Sends an 8-byte command frame; true when an attempt got exactly 8
    // reply bytes in time, false when the operator gave up (Retry/Cancel).
    bool WriteConfig_Value(std::uint8_t Ats_Addr, std::uint8_t Ats_Func,
                           std::int16_t Ats_Start_Addr, std::int16_t Byte_Count);
    // Sends Cfg_Data[Byte_Data_Num .. +Byte_Count-1] as a block write; true
    // when exactly ComCount reply bytes arrived in time. The reply is left
    // waiting in the port (the next exchange discards it).
    bool Write_Str_Proess(std::uint8_t Ats_Addr, std::uint8_t Ats_Func, std::int32_t Ats_Start_Addr,
                          std::uint8_t Byte_Count, std::int16_t Byte_Data_Num,
                          std::uint8_t ComCount, const CfgData& Cfg_Data);

    // --- The guard -------------------------------------------------------
    // An exchange in progress holds a claim from before it sends until it
    // returns (a Retry/Cancel question included). A refused claim means:
    // the caller sends nothing and touches no link state, lamp or port; the
    // exchanges then return false at once, without a message. The poll and
    // the calibration ask exchange_in_progress() first and skip their tick.
    enum class ClaimKind { Exclusive, TakeOver };
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        Claim& operator=(Claim&&) = delete;
        ~Claim();
        explicit operator bool() const { return link_ != nullptr; }
        // True once another exchange took the link over from this one.
        bool taken_over() const;

    private:
        friend class ModuleLink;
        Claim(ModuleLink* link, std::uint64_t generation) : link_(link), generation_(generation) {}
        ModuleLink* link_;
        std::uint64_t generation_;
    };
    Claim claim(ClaimKind kind = ClaimKind::Exclusive);
    bool exchange_in_progress() const { return depth_ > 0; }

    // Steps shared with the read-back's own exchange.
    // The 8-byte request or command frame (frame::request); sets the frame
    // fields and the CRC register from it. Nothing when start or count does
    // not fit its field.
    std::optional<QByteArray> request_frame(std::uint8_t address, std::uint8_t function,
                                            std::int32_t start, std::int32_t count);
    // Sends the frame and starts its reply wait (`timeout`). The reply timer
    // is stopped first, so that a tick still due from the previous exchange
    // cannot end this wait; the input is discarded, so that late bytes of an
    // earlier reply are not counted as this one's; pending events run once
    // before the write, so that a read-back started from one of them takes
    // the link over before this frame goes out rather than after. The frame
    // goes out in one write. On failure (or when the link was taken over
    // meanwhile) the input is discarded, the outcome recorded and nothing
    // more happens.
    bool send(const QByteArray& frame, const Claim& claim, std::chrono::milliseconds timeout);
    // Starts the reply timer afresh with `interval` and clears Rx_Timeout:
    // stopping the timer drops a tick still due from an earlier arming, and
    // clearing Rx_Timeout drops one that has already come, so a new wait
    // starts with neither.
    void arm_reply_timer(std::chrono::milliseconds interval);
    // Processes window events until Rx_Timeout (or the claim is taken over).
    void wait_for_timeout(const Claim& claim);
    // Ends the wait of a read for `expected` bytes: when exactly that many
    // wait, takes them into Rx_Frame with the RXD lamp green and the CRC
    // register over them, then judges them against the request sent; else
    // judges what is waiting (left in the port). Records the outcome.
    OutcomeDetail conclude_read(qsizetype expected);
    // Discards the port's input; a fault while doing so changes nothing.
    void discard_input_quietly();

    // --- Watching the link -------------------------------------------------
    // An observer stays registered until removed; remove it before it dies.
    void add_observer(LinkObserver* observer);
    void remove_observer(LinkObserver* observer);
    // The outcome of the last exchange that ended (Refused when the guard
    // turned it away, BadRequest when its arguments did not fit the frame).
    const OutcomeDetail& last_outcome() const { return last_outcome_; }
    // Records the outcome of an exchange that ended without sending.
    void end_unsent(ExchangeOutcome outcome);

    // Who opens the port again before a Retry of a command frame; none by
    // default (the port is then retried as it is).
    void set_port_reopener(PortReopener* reopener) { reopener_ = reopener; }

    Com1& port() { return port_; }
    LinkView& view() { return view_; }

    // Counters for tests and benchmarks.
    struct Statistics {
        std::uint64_t frames_sent = 0;
        std::uint64_t replies_accepted = 0;
        std::uint64_t replies_rejected = 0;
        std::uint64_t claims_refused = 0;
    };
    const Statistics& statistics() const { return stats_; }

signals:
    // A frame was handed to the port (for diagnostics).
    void frame_sent(const QByteArray& frame);

private:
    // Processes window events until exactly `expected` bytes wait, a whole
    // exception reply to the request waits, the port is gone or the reply
    // timer ticks; true when exactly `expected` bytes wait then.
    bool await_reply(qsizetype expected, const Claim& claim);
    void crc_over(QByteArrayView bytes);
    bool attempt_command(std::uint8_t Ats_Addr, std::uint8_t Ats_Func, std::int16_t Ats_Start_Addr,
                         std::int16_t Byte_Count, const Claim& claim);
    // Judges the bytes waiting after a wait that did not find `expected`
    // (they stay in the port) and records the outcome.
    OutcomeDetail judge_waiting(qsizetype expected, ReplyContent content);
    // A reply of the expected length whose content is not examined.
    OutcomeDetail accept_unexamined(qsizetype expected);
    // Records the outcome of a sent frame and publishes its Rx event.
    void end_sent(const OutcomeDetail& detail, const QByteArray& received);
    // True when someone watches: an observer, or the logging category on.
    bool watched() const;
    void publish(FrameEvent::Direction direction, const QByteArray& bytes,
                 const OutcomeDetail& outcome);

    Com1& port_;
    LinkView& view_;
    PortReopener* reopener_ = nullptr;
    LinkTimings timings_;
    int depth_ = 0;
    std::uint64_t generation_ = 0;
    Statistics stats_;

    std::vector<LinkObserver*> observers_;
    OutcomeDetail last_outcome_;
    QElapsedTimer clock_; // since the link was created
    QByteArray request_;  // the frame of the exchange in progress
    qint64 sent_ns_ = 0;  // when it was handed to the port, on clock_
    int timeout_ms_ = 0;  // the reply timer it armed
};

} // namespace qrw
