#pragma once
// What the calibration and the read-back need of the window.

#include <QString>
#include <chrono>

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

// The intervals of the calibration steps, of each read-back attempt and of
// the poll that both restart. The defaults are the tool's own and the product
// never changes them; tests pass shorter ones.
struct CalibrationTimings {
    static constexpr std::chrono::milliseconds step_interval{1000};
    static constexpr std::chrono::milliseconds read_back_wait{500};
    static constexpr std::chrono::milliseconds poll_interval{500};

    std::chrono::milliseconds step = step_interval;
    // Every read-back attempt waits this long, whenever the reply comes.
    std::chrono::milliseconds read_back = read_back_wait;
    std::chrono::milliseconds poll = poll_interval;
};

// Restarting the poll always sets its interval (500 ms) first.
void restart_poll(QTimer& Sample_Timer, std::chrono::milliseconds interval);
// The same for the clock, at 1000 ms.
void restart_clock(QTimer& PCTime_Timer);

} // namespace qrw
