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
    std::optional<StatusSample> sample;
    const TickEnd end = run_tick(sample);
    // The tick ends, whatever its outcome, with both lamps white.
    link_.view().set_rxd_lamp(LampColour::White);
    link_.view().set_txd_lamp(LampColour::White);
    ++(end == TickEnd::Completed ? stats_.ticks_completed : stats_.ticks_failed);
    if (end == TickEnd::Completed)
        view_.tick_completed(*sample);
    else if (end == TickEnd::Failed)
        view_.tick_failed(failure_);
}

StatusPoll::TickEnd StatusPoll::run_tick(std::optional<StatusSample>& sample)
{
    LinkView& lamps = link_.view();
    lamps.set_rxd_lamp(LampColour::White);
    lamps.set_txd_lamp(LampColour::Green);
    // A port that will not open (its adapter unplugged, say) fails the tick
    // like a lost exchange, so that the window can tell the values are old.
    if (!ports_.Ensure_Com_Open()) {
        failure_ = OutcomeDetail{ExchangeOutcome::PortClosed};
        return TickEnd::Failed;
    }

    const auto first_address = module_address(view_.module_address_text());
    if (!first_address)
        return TickEnd::FailedBeforeSending;
    if (!link_.Read(*first_address, frame::read_holding_registers, first_read_start,
                    first_read_count, first_reply_length)) {
        failure_ = link_.last_outcome();
        return TickEnd::Failed;
    }
    // From here on a refused value fails the tick after accepted exchanges.
    failure_ = OutcomeDetail{};
    lamps.set_rxd_lamp(LampColour::Green);
    lamps.set_txd_lamp(LampColour::White);

    // The second read overwrites Rx_Frame; the sample needs both replies.
    const QByteArray first_reply = link_.Rx_Frame;
    if (!decoded_values_ || first_reply != decoded_reply_) {
        decoded_values_ = decode_first_values(first_reply);
        if (!decoded_values_)
            return TickEnd::Failed;
        decoded_texts_ = status_texts(*decoded_values_);
        decoded_reply_ = first_reply;
    }
    // Copies: the second read's wait runs events, which must not reach into
    // what this tick shows and hands on.
    const StatusValues values = *decoded_values_;
    const StatusTexts status = decoded_texts_;
    view_.show_status(status);

    const auto second_address = module_address(view_.module_address_text());
    if (!second_address) {
        failure_ = OutcomeDetail{ExchangeOutcome::BadRequest};
        return TickEnd::Failed;
    }
    if (!link_.Read(*second_address, frame::read_holding_registers, second_read_start,
                    second_read_count, second_reply_length)) {
        failure_ = link_.last_outcome();
        return TickEnd::Failed;
    }
    sample = decode_status(first_reply, link_.Rx_Frame, values, status);
    if (!sample)
        return TickEnd::Failed;
    Cal_Coef_ = sample->coefficient;
    sample->time = QDateTime::currentDateTime();
    sample->port = ports_.Com_Port;
    sample->address = *first_address;
    return TickEnd::Completed;
}

} // namespace qrw
