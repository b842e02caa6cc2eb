#include "calibration/read_back.h"

#include "common/address_rule.h"
#include "link/frames.h"
#include "monitor/register_map.h"

#include <QTimer>

namespace qrw {

namespace {

// Each text ends with CR LF, so the box shows an empty line under it.
const Message no_reply_question{QStringLiteral("      通讯不能正常连接！           \r\n"),
                                QStringLiteral("通讯失败"), Icon::Warning, Buttons::RetryCancel};
const Message coefficient_question{QStringLiteral("    读配置错误！             \r\n"),
                                   QStringLiteral("读配置错误"), Icon::Warning,
                                   Buttons::RetryCancel};
const Message completion_message{QStringLiteral("     读配置完成！     \r\n"),
                                 QStringLiteral("完成"), Icon::None, Buttons::Ok};

} // namespace

ReadBack::ReadBack(ModuleLink& link, PortControl& ports, CalibrationView& view, PollTimers timers,
                   std::int16_t& Cal_Coef)
    : link_(link), ports_(ports), view_(view), timers_(timers), Cal_Coef_(Cal_Coef)
{
}

void ReadBack::Read_Command_Click()
{
    view_.set_window_enabled(false);
    timers_.Sample_Timer.stop();
    timers_.PCTime_Timer.stop();

    std::uint8_t repeat = 1;
    if (ports_.Open_Selected_Com()) {
        for (;;) {
            coefficient_refused_ = false;
            bool no_reply = true;
            if (ports_.Ensure_Com_Open() && exchange())
                no_reply = false;

            if (coefficient_refused_)
                repeat = 0;
            if (repeat > 0) {
                --repeat;
                continue;
            }
            if (no_reply) {
                if (link_.view().ask(no_reply_question) == Answer::Retry)
                    continue;
            } else if (coefficient_refused_) {
                if (link_.view().ask(coefficient_question) == Answer::Retry)
                    continue;
            } else {
                link_.view().ask(completion_message);
            }
            break;
        }
    }

    view_.set_window_enabled(true);
    restart_poll(timers_.Sample_Timer, timings_.poll);
    restart_clock(timers_.PCTime_Timer);
}

bool ReadBack::exchange()
{
    // The read-back may take the link over from a poll read that is waiting:
    // it runs when a port choice is handled inside that wait.
    const auto claim = link_.claim(ModuleLink::ClaimKind::TakeOver);
    link_.CRC_Hi = 255;
    link_.CRC_Lo = 255;
    const auto address = module_address(view_.module_address_text());
    if (!address) {
        link_.end_unsent(ExchangeOutcome::BadRequest);
        return false; // counts as no reply; coefficient_refused_ keeps its value
    }
    link_.Module_Addr = *address;
    link_.Func_Code = frame::read_holding_registers;
    const auto request = link_.request_frame(link_.Module_Addr, link_.Func_Code, second_read_start,
                                             second_read_count);
    if (!request)
        return false;

    LinkView& lamps = link_.view();
    lamps.set_rxd_lamp(LampColour::White);
    lamps.set_txd_lamp(LampColour::White);
    // The whole wait, whenever the reply comes.
    if (!link_.send(*request, claim, timings_.read_back))
        return false;
    lamps.set_txd_lamp(LampColour::Green);
    lamps.set_rxd_lamp(LampColour::White);
    link_.wait_for_timeout(claim);
    lamps.set_txd_lamp(LampColour::White);

    // Exactly reply_length bytes with a good CRC that answer this request;
    // a reply from another address is no reply.
    bool passed = false;
    if (link_.conclude_read(reply_length).accepted()) {
        EditConfig_Value();
        passed = true;
    }
    link_.discard_input_quietly();
    return passed;
}

void ReadBack::EditConfig_Value()
{
    coefficient_refused_ = true;
    // Register 27 is the seventh register of the reply; from 32768 up it
    // does not fit and Cal_Coef keeps its value.
    const auto coefficient = decode_coefficient(link_.Rx_Frame);
    if (!coefficient)
        return;
    Cal_Coef_ = *coefficient;
    coefficient_refused_ = false;
}

} // namespace qrw
