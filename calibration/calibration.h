#pragma once
// Calibration of the module's DC input-voltage measurement.
//
// The Set button computes a new coefficient from the shown voltage, the
// module's present coefficient and the voltage the operator typed, and,
// when it lies inside its range, writes it into the module by four steps
// driven by Timer1, one step a tick, with the window disabled meanwhile.

#include "calibration/calibration_view.h"
#include "link/module_link.h"
#include "link/port_control.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>

namespace qrw {

class Calibration : public QObject {
    Q_OBJECT
public:
    static constexpr auto step_interval = CalibrationTimings::step_interval;

    // Cal_Coef is read only: it always holds what the module last reported,
    // never a computed value that the module may not hold.
    Calibration(ModuleLink& link, PortControl& ports, CalibrationView& view, PollTimers timers,
                CfgData& Cfg_Data, const std::int16_t& Cal_Coef, QObject* parent = nullptr);

    // The step interval and the poll restarted at the end; the interval of a
    // sequence under way changes at its next start.
    void set_timings(const CalibrationTimings& timings);

    QTimer Timer1;
    // The step the next tick of Timer1 performs, 0 to 3; 0 when idle.
    std::uint8_t Write_Step = 0;

    void Cmd_Set_Click(int Index);
    void Timer1_Timer();

private:
    void perform_step();
    void end_sequence();

    ModuleLink& link_;
    PortControl& ports_;
    CalibrationView& view_;
    PollTimers timers_;
    CalibrationTimings timings_;
    CfgData& Cfg_Data_;
    const std::int16_t& Cal_Coef_;
    bool step_in_progress_ = false;
};

} // namespace qrw
