#pragma once
// The configuration read-back: reads registers 21 to 40 and takes the
// calibration coefficient (register 27) into Cal_Coef, with a repeat, a
// Retry/Cancel question after a failure and a completion message. Its
// messages are Chinese whatever the language of the window.

#include "calibration/calibration_view.h"
#include "link/frames.h"
#include "link/module_link.h"
#include "link/port_control.h"
#include "monitor/register_map.h"

#include <chrono>
#include <cstdint>

namespace qrw {

class ReadBack {
public:
    // Every attempt waits this long, whenever the reply comes.
    static constexpr auto attempt_wait = CalibrationTimings::read_back_wait;
    static constexpr int reply_length = frame::read_reply_length(second_read_count);

    ReadBack(ModuleLink& link, PortControl& ports, CalibrationView& view, PollTimers timers,
             std::int16_t& Cal_Coef);

    // The attempt wait and the poll restarted at the end.
    void set_timings(const CalibrationTimings& timings) { timings_ = timings; }

    // The click of the hidden read command; returns when the read-back ended.
    void Read_Command_Click();
    // Takes the coefficient (register 27) from Rx_Frame into Cal_Coef. A
    // value from 32768 up does not fit: Cal_Coef keeps its value and the
    // attempt ends with the coefficient refused.
    void EditConfig_Value();

private:
    // One exchange; true when a reply passed the CRC test.
    bool exchange();

    ModuleLink& link_;
    PortControl& ports_;
    CalibrationView& view_;
    PollTimers timers_;
    CalibrationTimings timings_;
    std::int16_t& Cal_Coef_;
    // The outcome of the attempt: its reply held a coefficient that did not
    // fit. Cleared when an attempt starts; an attempt that ends early keeps
    // the value it had.
    bool coefficient_refused_ = false;
};

} // namespace qrw
