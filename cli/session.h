#pragma once
// One run of qrw418-cli on one port: the same objects as the window (the port
// Com1, the module link, the port control, the status poll, the calibration)
// behind the same narrow views. Lamps become nothing; a question becomes the
// retry policy; a message becomes a line on standard error.

#include "calibration/calibration.h"
#include "calibration/calibration_view.h"
#include "cli/options.h"
#include "link/com1.h"
#include "link/module_link.h"
#include "link/port_control.h"
#include "monitor/status_poll.h"
#include "monitor/status_sample.h"

#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace qrw::cli {

// A module that answered the scan.
struct ScanHit {
    int address = 0;
    QString version; // as the window shows it, "V1.1"
};

class Session : public LinkView, public PortListView, public StatusView, public CalibrationView {
public:
    Session(const Options& options, PortMap map);

    // The COM number and device the options chose ("COM3", "/dev/pts/4").
    int com_number() const { return com_; }
    QString device() const { return device_; }
    QString port_name() const;

    // Opens the port as the window's port choice does. On failure the reason
    // is in open_failure(): the state the open found the port in, and why.
    bool open();
    QString open_failure() const { return open_failure_; }

    // One poll tick at the options' address. Nothing on failure; the reason
    // is in last_failure().
    std::optional<StatusSample> poll_once();
    QString last_failure() const { return last_failure_; }

    // Reads the version register of each address from..to with the given
    // reply time-out.
    std::vector<ScanHit> scan(int from, int to, std::chrono::milliseconds timeout);

    // Runs the window's Set with the entered voltage text and the reading
    // the coefficient was computed from, then its four steps, until the
    // sequence ends. True when every step got its reply.
    bool run_calibration(const StatusSample& before, const QString& entered_text);

    ModuleLink& link() { return link_; }

    // LinkView
    void set_txd_lamp(LampColour) override {}
    void set_rxd_lamp(LampColour) override {}
    Answer ask(const Message& message) override;
    bool chinese() const override { return options_.chinese; }

    // PortListView: the one port of the options, always selected.
    int port_entry_count() const override { return 1; }
    QString port_entry_text(int) const override;
    void append_port_entry(const QString&) override {}
    int selected_port_entry() const override { return 0; }
    void select_port_entry(int) override {}

    // StatusView
    QString module_address_text() const override;
    void show_status(const StatusTexts&) override { first_accepted_ = true; }
    void tick_completed(const StatusSample& sample) override { sample_ = sample; }
    void tick_failed(const OutcomeDetail& outcome) override { tick_failure_ = outcome; }

    // CalibrationView
    QString shown_voltage_text() const override { return shown_voltage_; }
    QString entered_voltage_text() const override { return entered_voltage_; }
    void set_window_enabled(bool enabled) override;

private:
    struct Resolved {
        int com = 0;
        QString device;
        PortMap map;
    };
    static Resolved resolve(const Options& options, PortMap map);
    Session(const Options& options, Resolved resolved);

    Options options_;
    int com_ = 0;
    QString device_;
    Com1 com1_;
    ModuleLink link_;
    PortControl ports_;
    std::int16_t Cal_Coef = 0;
    CfgData Cfg_Data{};
    StatusPoll poll_;
    QTimer Sample_Timer; // stopped and restarted by the calibration; nothing runs on it
    QTimer PCTime_Timer;
    Calibration calibration_;

    QString open_failure_;
    bool opening_ = false; // the open's own message gives way to the reason line
    QString last_failure_;
    std::optional<StatusSample> sample_;
    bool first_accepted_ = false;
    OutcomeDetail tick_failure_;
    QString shown_voltage_;
    QString entered_voltage_;
    // The retry policy of the command frames.
    int retries_left_ = 0;
    bool gave_up_ = false;
    int open_failures_ = 0;
    std::function<void()> sequence_ended_;
};

} // namespace qrw::cli
