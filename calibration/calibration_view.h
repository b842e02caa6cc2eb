#pragma once
// What the calibration and the read-back need of the window.

#include <QString>

class QTimer;

namespace qrw {

class CalibrationView {
public:
    virtual ~CalibrationView() = default;
    // The DC input voltage as the window shows it.
    virtual QString shown_voltage_text() const = 0;
    // The true voltage the operator typed.
    virtual QString entered_voltage_text() const = 0;
    // The text of the module address box.
    virtual QString module_address_text() const = 0;
    // Enables or disables the whole main window.
    virtual void set_window_enabled(bool enabled) = 0;
};

// The window's poll and clock timers, which the calibration and the
// read-back stop and restart.
struct PollTimers {
    QTimer& Sample_Timer;
    QTimer& PCTime_Timer;
};

// Restarting the poll always sets its interval to 500 ms first.
void restart_poll(QTimer& Sample_Timer);
// The same for the clock, at 1000 ms.
void restart_clock(QTimer& PCTime_Timer);

} // namespace qrw
