#pragma once
// The status poll: each tick of the poll timer reads registers 0 to 20 and
// 21 to 40 and shows what they hold. A failed tick ends silently with both
// lamps white and keeps whatever it had already shown.

#include "link/module_link.h"
#include "link/port_control.h"
#include "monitor/register_map.h"
#include "monitor/status_sample.h"

#include <cstdint>
#include <optional>

namespace qrw {

// What the poll needs of the window besides the lamps.
class StatusView {
public:
    virtual ~StatusView() = default;
    // The text of the module address box, read at each request.
    virtual QString module_address_text() const = 0;
    // Writes the ten value texts and the four input indicators.
    virtual void show_status(const StatusTexts& status) = 0;
    // Both reads of a tick were accepted: the sample of that tick, stamped with
    // the local time of that moment, the COM number in use and the address of
    // the first request.
    virtual void tick_completed(const StatusSample& sample) { (void)sample; }
    // A tick failed: PortClosed when the port would not open, else the
    // outcome of the exchange that failed (a time-out, a refused reply, ...),
    // BadRequest for an address typed out of range before the second read,
    // and Accepted when both reads were accepted but their values were
    // refused (a coefficient from 32768 up). A tick skipped because another
    // exchange was under way, or one whose first address is out of range,
    // reports nothing.
    virtual void tick_failed(const OutcomeDetail& outcome) { (void)outcome; }
};

class StatusPoll {
public:
    StatusPoll(ModuleLink& link, PortControl& ports, StatusView& view, std::int16_t& Cal_Coef);

    // The tick of the poll timer. A tick that falls due while another
    // exchange is waiting (an earlier tick, the calibration, the read-back)
    // sends nothing and leaves the lamps alone.
    void Sample_Timer_Timer();

    struct Statistics {
        std::uint64_t ticks_completed = 0;
        std::uint64_t ticks_failed = 0;
        std::uint64_t ticks_skipped = 0;
    };
    const Statistics& statistics() const { return stats_; }

private:
    // The outcome of one tick that was not skipped.
    enum class TickEnd { Completed, FailedBeforeSending, Failed };
    // Fills the sample when both reads were accepted.
    TickEnd run_tick(std::optional<StatusSample>& sample);

    ModuleLink& link_;
    PortControl& ports_;
    StatusView& view_;
    std::int16_t& Cal_Coef_;
    Statistics stats_;
    OutcomeDetail failure_; // why the tick under way failed, for tick_failed
    // The last first reply that was decoded, and its values and texts: a
    // module that holds still sends the same reply tick after tick, and the
    // same reply makes the same values and texts.
    QByteArray decoded_reply_;
    std::optional<StatusValues> decoded_values_;
    StatusTexts decoded_texts_;
};

} // namespace qrw
