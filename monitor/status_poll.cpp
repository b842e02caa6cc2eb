#include "monitor/status_poll.h"

#include "common/address_rule.h"
#include "link/frames.h"

namespace qrw {

StatusPoll::StatusPoll(ModuleLink& link, PortControl& ports, StatusView& view,
                       std::int16_t& Cal_Coef)
    : link_(link), ports_(ports), view_(view), Cal_Coef_(Cal_Coef)
{
}

void StatusPoll::Sample_Timer_Timer()
{
    if (link_.exchange_in_progress()) {
        ++stats_.ticks_skipped;
        return;
    }
    const bool done = run_tick();
    // The tick ends, whatever its outcome, with both lamps white.
    link_.view().set_rxd_lamp(LampColour::White);
    link_.view().set_txd_lamp(LampColour::White);
    ++(done ? stats_.ticks_completed : stats_.ticks_failed);
}

bool StatusPoll::run_tick()
{
    LinkView& lamps = link_.view();
    lamps.set_rxd_lamp(LampColour::White);
    lamps.set_txd_lamp(LampColour::Green);
    if (!ports_.Ensure_Com_Open())
        return false;

    auto address = module_address(view_.module_address_text());
    if (!address || !link_.Read(*address, frame::read_holding_registers, first_read_start,
                                first_read_count, first_reply_length))
        return false;
    lamps.set_rxd_lamp(LampColour::Green);
    lamps.set_txd_lamp(LampColour::White);

    const auto status = decode_first_read(link_.Rx_Frame);
    if (!status)
        return false;
    view_.show_status(*status);

    address = module_address(view_.module_address_text());
    if (!address || !link_.Read(*address, frame::read_holding_registers, second_read_start,
                                second_read_count, second_reply_length))
        return false;
    const auto coefficient = decode_coefficient(link_.Rx_Frame);
    if (!coefficient)
        return false;
    Cal_Coef_ = *coefficient;
    return true;
}

} // namespace qrw
