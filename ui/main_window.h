#pragma once
// The main window: every control, the serial port, the four timers and the
// shared state of the tool, and the event handlers that tie them together.
// The behaviour itself lives in the layers below (link, monitor,
// calibration); this class implements the narrow views they talk through.

#include "calibration/calibration.h"
#include "calibration/read_back.h"
#include "common/message.h"
#include "link/com1.h"
#include "link/module_link.h"
#include "link/port_control.h"
#include "monitor/status_poll.h"
#include "ui/main_window_controls.h"
#include "ui/stale_values.h"
#include "ui/window_menu.h"
#include "ui_main_window.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace qrw {
class DeliverDialog;
class LinkMonitorWindow;
class StatusTools;
} // namespace qrw

namespace qrw {

class MainWindow : public QWidget,
                   public LinkView,
                   public PortListView,
                   public StatusView,
                   public CalibrationView {
    Q_OBJECT
public:
    // `messages` shows every modal message; `ports` names the device behind
    // each COM number.
    MainWindow(MessageService& messages, PortMap ports, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shared state.
    QString Language = QStringLiteral("Chinese");
    CfgData Cfg_Data{};
    std::int16_t Cal_Coef = 0;

    // The timers of the window (Rxd_Timer is the link's, Timer1 the
    // calibration's).
    QTimer Sample_Timer;
    QTimer PCTime_Timer;

    // Event handlers.
    void Load();
    void Unload(bool& Cancel);
    void Option1_Click(int Index);
    void COM_Combo_Click();
    void Read_Command_Click();
    void Write_Command_Click();
    void Exit_Command_Click();
    void PCTime_Timer_Timer();
    void Soft_ADDR_TextBox_LostFocus();
    void Soft_ADDR_UpDown_Change();
    void Txt_Update_KeyPress(int Index, int& KeyAscii);
    void Txt_Update_LostFocus(int Index);
    void Show_Deliver();
    // Opens the link monitor, or brings it to the front when it is open.
    void show_link_monitor();

    // The parts of the window, for the layers' tests and the benchmarks.
    Ui::MainWindowForm& ui() { return ui_; }
    MainWindowControls& controls() { return *controls_; }
    Com1& com1() { return com1_; }
    ModuleLink& link() { return link_; }
    PortControl& ports() { return ports_; }
    StatusPoll& poll() { return poll_; }
    Calibration& calibration() { return calibration_; }
    DeliverDialog* deliver_dialog() { return deliver_.get(); }
    WindowMenu& menu() { return *menu_; }
    LinkMonitorWindow* link_monitor(); // none while it is closed
    const StaleValues& stale_values() const { return *stale_values_; }
    StatusTools& status_tools() { return *tools_; }

    // The reply waits of the link, the calibration's steps, the read-back's
    // attempts and the restarted poll; the tool's own unless a test sets
    // shorter ones.
    void set_timings(const LinkTimings& link, const CalibrationTimings& calibration);
    const CalibrationTimings& calibration_timings() const { return timings_; }

    // Where the clock takes the time from (the PC's clock by default).
    void set_clock_source(std::function<QDateTime()> now) { now_ = std::move(now); }
    // What ending the program does after the operator confirmed it. By
    // default the application quits; inside a wait for a reply the process
    // ends at once, with the port closed, since no further handler may run.
    void set_program_end(std::function<void()> end) { end_program_ = std::move(end); }
    // The system asks the program to end (a shutdown, `kill`, Ctrl-C in the
    // terminal it was started from): it ends as after a confirmed exit,
    // without the question, closing the port and any recording.
    void end_on_request();

    // LinkView
    void set_txd_lamp(LampColour colour) override;
    void set_rxd_lamp(LampColour colour) override;
    Answer ask(const Message& message) override;
    bool chinese() const override;
    // PortListView
    int port_entry_count() const override;
    QString port_entry_text(int index) const override;
    void append_port_entry(const QString& text) override;
    int selected_port_entry() const override;
    void select_port_entry(int index) override;
    void insert_port_entry(int index, const QString& text) override;
    void remove_port_entry(int index) override;
    // StatusView
    QString module_address_text() const override;
    void show_status(const StatusTexts& status) override;
    void tick_completed(const StatusSample& sample) override;
    void tick_failed(const OutcomeDetail& outcome) override;
    // CalibrationView
    QString shown_voltage_text() const override;
    QString entered_voltage_text() const override;
    void set_window_enabled(bool enabled) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connect_handlers();

    MessageService& messages_;
    Ui::MainWindowForm ui_;
    std::unique_ptr<MainWindowControls> controls_;
    Com1 com1_;
    ModuleLink link_;
    PortControl ports_;
    StatusPoll poll_;
    Calibration calibration_;
    ReadBack read_back_;
    CalibrationTimings timings_;
    std::unique_ptr<DeliverDialog> deliver_;
    std::unique_ptr<WindowMenu> menu_;
    QPointer<LinkMonitorWindow> link_monitor_; // while it is open
    std::unique_ptr<StaleValues> stale_values_;
    StatusTools* tools_ = nullptr; // a child of the window
    std::function<QDateTime()> now_;
    std::function<void()> end_program_;
    bool centred_ = false;
};

} // namespace qrw
