#include "calibration/calibration.h"

#include "calibration/coefficient.h"
#include "common/texts.h"
#include "link/frames.h"

namespace qrw {

void restart_poll(QTimer& Sample_Timer, std::chrono::milliseconds interval)
{
    Sample_Timer.setInterval(interval);
    Sample_Timer.start();
}

void restart_clock(QTimer& PCTime_Timer)
{
    PCTime_Timer.setInterval(1000);
    PCTime_Timer.start();
}

namespace {

// The command values of the write sequence.
constexpr std::int16_t open_configuration = 0;
constexpr std::int16_t allow_block_write = 1;
constexpr std::int16_t store_configuration = 2;
// The block write sends Cfg_Data bytes 0 to 13 in a 21-byte frame, and the
// module echoes the whole frame.
constexpr std::int16_t block_first_byte = 0;
constexpr std::uint8_t block_bytes = 14;
constexpr std::uint8_t block_reply_length = frame::block_length(block_bytes);
// The calibration frames go to address 0, which every module on the line
// takes: the tool need not know the module's own address to calibrate it.
constexpr std::uint8_t broadcast_address = 0;

} // namespace

Calibration::Calibration(ModuleLink& link, PortControl& ports, CalibrationView& view,
                         PollTimers timers, CfgData& Cfg_Data, const std::int16_t& Cal_Coef,
                         QObject* parent)
    : QObject(parent), link_(link), ports_(ports), view_(view), timers_(timers),
      Cfg_Data_(Cfg_Data), Cal_Coef_(Cal_Coef)
{
    Timer1.setInterval(timings_.step);
    connect(&Timer1, &QTimer::timeout, this, &Calibration::Timer1_Timer);
}

void Calibration::set_timings(const CalibrationTimings& timings)
{
    timings_ = timings;
    Timer1.setInterval(timings_.step);
}

void Calibration::Cmd_Set_Click(int /*Index*/)
{
    // A click handled inside an exchange's wait (a poll tick between its read
    // of the voltage and its read of the coefficient) would pair the new
    // reading with the old coefficient and write back a coefficient close to
    // the old one. While any exchange is in progress Set starts nothing; the
    // operator presses again.
    if (link_.exchange_in_progress())
        return;
    if (!ports_.Open_Selected_Com())
        return;
    if (!ports_.Ensure_Com_Open())
        return;
    timers_.Sample_Timer.stop();

    const auto coefficient =
        new_coefficient(view_.shown_voltage_text(), Cal_Coef_, view_.entered_voltage_text());
    if (coefficient && coefficient_in_range(*coefficient)) {
        const auto bytes = coefficient_bytes(*coefficient);
        Cfg_Data_[coefficient_low_byte] = bytes.low;
        Cfg_Data_[coefficient_high_byte] = bytes.high;
        Write_Step = 0;
        view_.set_window_enabled(false);
        Timer1.start();
        return;
    }
    // Rejected in silence: back to idle with the poll running.
    Write_Step = 0;
    view_.set_window_enabled(true);
    Timer1.stop();
    restart_poll(timers_.Sample_Timer, timings_.poll);
}

void Calibration::Timer1_Timer()
{
    // One step at a time: a tick that comes while a step is still under way
    // (its exchange waiting, a question or message open) or while a poll
    // exchange is still waiting starts nothing.
    if (step_in_progress_ || link_.exchange_in_progress())
        return;
    step_in_progress_ = true;
    if (!ports_.Ensure_Com_Open()) {
        // The same step is tried again at the next tick.
        link_.view().ask(ui_text::com_open_failure.in(link_.view().chinese()));
    } else {
        perform_step();
    }
    step_in_progress_ = false;
}

void Calibration::perform_step()
{
    switch (Write_Step) {
    case 0:
    case 1: {
        const auto command = Write_Step == 0 ? open_configuration : allow_block_write;
        if (link_.WriteConfig_Value(broadcast_address, frame::command, frame::command_address,
                                    command))
            ++Write_Step;
        else
            end_sequence();
        return;
    }
    case 2:
        Timer1.stop();
        if (link_.Write_Str_Proess(broadcast_address, frame::block_write, frame::command_address,
                                   block_bytes, block_first_byte, block_reply_length, Cfg_Data_)) {
            Timer1.start();
            Write_Step = 3;
        } else {
            end_sequence();
        }
        return;
    case 3:
        // Its outcome does not matter: the sequence ends either way.
        (void)link_.WriteConfig_Value(broadcast_address, frame::command, frame::command_address,
                                      store_configuration);
        end_sequence();
        return;
    default:
        end_sequence();
        return;
    }
}

void Calibration::end_sequence()
{
    Write_Step = 0;
    Timer1.stop();
    view_.set_window_enabled(true);
    restart_poll(timers_.Sample_Timer, timings_.poll);
}

} // namespace qrw
