#include "ui/main_window.h"

#include "calibration/entry_rules.h"
#include "common/address_rule.h"
#include "common/texts.h"
#include "ui/deliver_dialog.h"
#include "ui/lamp.h"
#include "ui/language.h"
#include "ui/link_monitor_window.h"
#include "ui/status_tools.h"
#include "ui/up_down.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <cstdio>
#include <cstdlib>

#include "ui/icons/qrw418.xpm"

namespace qrw {

namespace {

const QColor white(255, 255, 255);
const QColor green(0, 255, 0);

QColor lamp_colour(LampColour colour)
{
    return colour == LampColour::Green ? green : white;
}

QColor button_face()
{
    return QApplication::palette().color(QPalette::Button);
}

// Focus leaves a box when it moves to another control of the window. A popup
// (the box's own context menu) or the window losing activation (another
// application, another window) takes the focus only for a while: the box has
// not been left, and its text stays as typed until it is.
bool box_left(const QEvent* event)
{
    if (event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

MainWindow::MainWindow(MessageService& messages, PortMap ports, QWidget* parent)
    : QWidget(parent), messages_(messages), com1_(std::move(ports)), link_(com1_, *this),
      ports_(com1_, *this, *this), poll_(link_, ports_, *this, Cal_Coef),
      calibration_(link_, ports_, *this, {Sample_Timer, PCTime_Timer}, Cfg_Data, Cal_Coef),
      read_back_(link_, ports_, *this, {Sample_Timer, PCTime_Timer}, Cal_Coef),
      now_([] { return QDateTime::currentDateTime(); }), end_program_([this] {
          if (link_.exchange_in_progress()) {
              // Inside a wait for a reply no further handler may run, and the
              // objects on that wait's stack cannot be taken down in order:
              // close the port (so that its lock file goes), flush, and end
              // the process at once, without the library's exit-time cleanup
              // under a live application object.
              com1_.close();
              std::fflush(nullptr);
              std::_Exit(0);
          }
          // exit(), not quit(): quit() would ask every window to close once
          // more, and this one would put the question again.
          QCoreApplication::exit(0);
      })
{
    ui_.setupUi(this); // names the window "main"; caption and fixed size come with the form
    // The icon is drawn from data built into the program: read from an image
    // file, it would load every image format plugin there is first.
    setWindowIcon(QIcon(QPixmap(qrw418_icon_xpm)));
    link_.set_port_reopener(&ports_);
    // A minimise button but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    controls_ = std::make_unique<MainWindowControls>(ui_);
    menu_ = std::make_unique<WindowMenu>(*this);
    stale_values_ = std::make_unique<StaleValues>(std::vector<QLabel*>{
        controls_->Mains_ULN_label(0), controls_->Mains_ULN_label(16),
        controls_->Mains_ULN_label(17), controls_->Mains_ULN_label(9),
        controls_->Mains_ULL_label(0), controls_->Mains_ULL_label(1), controls_->Mains_ULL_label(2),
        controls_->Mains_ULL_label(3), controls_->Mains_ULL_label(4), ui_.ModVer_Label});
    menu_->add(ui_text::menu_link_monitor, QKeySequence(Qt::CTRL | Qt::Key_L),
               [this] { show_link_monitor(); });
    // The hidden buttons have no operator route to them; disabled, assistive
    // tools cannot press them either. Their handlers are run from code.
    for (QPushButton* hidden : {ui_.Read_Command, ui_.Write_Command, ui_.Exit_Command,
                                controls_->Cmd_Set(1), controls_->Cmd_Set(2)})
        hidden->setEnabled(false);

    Sample_Timer.setInterval(300);
    PCTime_Timer.setInterval(1000);
    tools_ = new StatusTools(*this, *menu_, messages_, [this] { return chinese(); });
    connect_handlers();
}

MainWindow::~MainWindow()
{
    delete link_monitor_; // it observes the link, which goes with this window
}

void MainWindow::connect_handlers()
{
    connect(&Sample_Timer, &QTimer::timeout, this, [this] { poll_.Sample_Timer_Timer(); });
    connect(&PCTime_Timer, &QTimer::timeout, this, &MainWindow::PCTime_Timer_Timer);
    // The language follows the selection however it was made (a click, an
    // arrow key, an assistive tool's toggle, code): the handler runs when a
    // button becomes checked.
    for (int index : {0, 1})
        connect(controls_->Option1(index), &QRadioButton::toggled, this,
                [this, index](bool checked) {
                    if (checked)
                        Option1_Click(index);
                });
    connect(ui_.COM_Combo, &QComboBox::activated, this, [this] { COM_Combo_Click(); });
    connect(ui_.COM_Combo, &PortCombo::popup_opening, this, [this] { ports_.refresh_port_list(); });
    connect(ui_.Read_Command, &QPushButton::clicked, this, &MainWindow::Read_Command_Click);
    connect(ui_.Write_Command, &QPushButton::clicked, this, &MainWindow::Write_Command_Click);
    connect(ui_.Exit_Command, &QPushButton::clicked, this, &MainWindow::Exit_Command_Click);
    connect(ui_.Soft_ADDR_UpDown, &UpDown::valueChanged, this,
            &MainWindow::Soft_ADDR_UpDown_Change);
    ui_.Soft_ADDR_TextBox->installEventFilter(this);
    for (int index : {0, 1, 2}) {
        connect(controls_->Cmd_Set(index), &QPushButton::clicked, this,
                [this, index] { calibration_.Cmd_Set_Click(index); });
        QLineEdit* box = controls_->Txt_Update(index);
        box->installEventFilter(this);
        // Only typed characters reach the box, through its key filter.
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
}

void MainWindow::set_timings(const LinkTimings& link, const CalibrationTimings& calibration)
{
    link_.set_timings(link);
    calibration_.set_timings(calibration);
    read_back_.set_timings(calibration);
    timings_ = calibration;
}

// --- start and end ---------------------------------------------------------

void MainWindow::Load()
{
    Language = QStringLiteral("Chinese");
    Option1_Click(0);
    ports_.Scan_Ports();
    (void)ports_.Ensure_Com_Open();
    Cfg_Data[0] = 1;
    Cfg_Data[1] = 0;
}

void MainWindow::Unload(bool& Cancel)
{
    Cancel = ask(ui_text::exit_question.in(chinese())) != Answer::Ok;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool cancel = false;
    Unload(cancel);
    if (cancel) {
        event->ignore();
        return;
    }
    event->accept();
    end_program_();
}

void MainWindow::end_on_request()
{
    end_program_();
}

void MainWindow::Exit_Command_Click()
{
    close();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!centred_) {
        centred_ = true;
        if (const QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
    }
}

// --- language --------------------------------------------------------------

void MainWindow::Option1_Click(int /*Index*/)
{
    const bool to_chinese = controls_->Option1(0)->isChecked();
    Language = to_chinese ? QStringLiteral("Chinese") : QStringLiteral("English");
    apply_language(*controls_, to_chinese);
    menu_->retranslate(to_chinese);
    if (link_monitor_)
        link_monitor_->retranslate(to_chinese);
    tools_->retranslate();
}

bool MainWindow::chinese() const
{
    return Language == QLatin1String("Chinese");
}

// --- ports -----------------------------------------------------------------

void MainWindow::COM_Combo_Click()
{
    Sample_Timer.stop();
    PCTime_Timer.stop();
    // Takes the chosen number and reopens it; on failure the message is shown
    // and both timers stay stopped, so the values shown are old from now on.
    if (!ports_.Open_Selected_Com()) {
        stale_values_->poll_stopped(QDateTime::currentDateTime(),
                                    ui_text::poll_stopped_port.in(chinese()), chinese());
        return;
    }
    if (ports_.Com_Port != 1 && !ports_.Port_Ready) {
        ports_.Port_Ready = true;
        Read_Command_Click();
    }
    restart_poll(Sample_Timer, timings_.poll);
    restart_clock(PCTime_Timer);
}

int MainWindow::port_entry_count() const
{
    return ui_.COM_Combo->count();
}

QString MainWindow::port_entry_text(int index) const
{
    return ui_.COM_Combo->itemText(index);
}

void MainWindow::append_port_entry(const QString& text)
{
    const QSignalBlocker quiet(ui_.COM_Combo);
    ui_.COM_Combo->addItem(text);
    // An entry is selected only by a choice, never by filling the list.
    ui_.COM_Combo->setCurrentIndex(-1);
}

int MainWindow::selected_port_entry() const
{
    return ui_.COM_Combo->currentIndex();
}

void MainWindow::insert_port_entry(int index, const QString& text)
{
    const QSignalBlocker quiet(ui_.COM_Combo);
    const int selected = ui_.COM_Combo->currentIndex();
    ui_.COM_Combo->insertItem(index, text);
    if (selected < 0)
        ui_.COM_Combo->setCurrentIndex(-1);
}

void MainWindow::remove_port_entry(int index)
{
    const QSignalBlocker quiet(ui_.COM_Combo);
    const int selected = ui_.COM_Combo->currentIndex();
    ui_.COM_Combo->removeItem(index);
    if (selected < 0)
        ui_.COM_Combo->setCurrentIndex(-1);
}

void MainWindow::select_port_entry(int index)
{
    ui_.COM_Combo->setCurrentIndex(index);
    COM_Combo_Click();
}

// --- read-back and write command ---------------------------------------------

void MainWindow::Read_Command_Click()
{
    read_back_.Read_Command_Click();
}

void MainWindow::Write_Command_Click()
{
    const Message confirmation{QStringLiteral("  请谨慎操作！\r\r  非专业人员请不要随意设置！\r\r"
                                              "  确信要写入吗？"),
                               QStringLiteral("警告"), Icon::None, Buttons::OkCancel};
    if (ask(confirmation) != Answer::Ok)
        return;
    Sample_Timer.stop();
    PCTime_Timer.stop();
    if (ports_.Open_Selected_Com()) {
        Show_Deliver();
        if (deliver_)
            deliver_->close();
        set_window_enabled(true);
        show();
        raise();
        activateWindow();
    }
    restart_poll(Sample_Timer, timings_.poll);
    restart_clock(PCTime_Timer);
}

void MainWindow::Show_Deliver()
{
    if (!ports_.Ensure_Com_Open()) {
        ask(ui_text::com_open_failure.in(chinese()));
        return;
    }
    if (!deliver_)
        deliver_ = std::make_unique<DeliverDialog>(this);
    deliver_->show_modeless();
    set_window_enabled(false);
    deliver_->DeliverCancel = false;
    deliver_->DeliverProgress()->setValue(0);
}

// --- link monitor ------------------------------------------------------------

LinkMonitorWindow* MainWindow::link_monitor()
{
    return link_monitor_;
}

void MainWindow::show_link_monitor()
{
    if (!link_monitor_) {
        // A window of its own: it stays usable while the main window is
        // disabled, and observes the link only while it is open.
        link_monitor_ = new LinkMonitorWindow(link_, chinese());
        link_monitor_->setAttribute(Qt::WA_DeleteOnClose);
        menu_->share_shortcuts(*link_monitor_);
    }
    link_monitor_->show();
    link_monitor_->raise();
    link_monitor_->activateWindow();
}

// --- clock and address box ---------------------------------------------------

void MainWindow::PCTime_Timer_Timer()
{
    const QDateTime now = now_();
    ui_.PCDate_Label->setText(now.toString(QStringLiteral("yyyy-MM-dd")));
    ui_.PCTime_Label->setText(now.toString(QStringLiteral("HH:mm:ss")));
}

void MainWindow::Soft_ADDR_TextBox_LostFocus()
{
    const AddressBox box = address_box_left(ui_.Soft_ADDR_TextBox->text());
    ui_.Soft_ADDR_TextBox->setText(box.text);
    // Setting the up-down from the box does not write back into the box: a
    // fractional entry stays as typed.
    const QSignalBlocker quiet(ui_.Soft_ADDR_UpDown);
    ui_.Soft_ADDR_UpDown->setValue(box.up_down);
}

void MainWindow::Soft_ADDR_UpDown_Change()
{
    ui_.Soft_ADDR_TextBox->setText(address_from_up_down(ui_.Soft_ADDR_UpDown->value()));
}

// --- calibration entry boxes -------------------------------------------------

void MainWindow::Txt_Update_KeyPress(int /*Index*/, int& KeyAscii)
{
    KeyAscii = txt_update_key_filter(KeyAscii);
}

void MainWindow::Txt_Update_LostFocus(int Index)
{
    QLineEdit* box = controls_->Txt_Update(Index);
    box->setText(txt_update_left(box->text()));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui_.Soft_ADDR_TextBox) {
        if (box_left(event))
            Soft_ADDR_TextBox_LostFocus();
        return false;
    }
    if (const int index = controls_->Txt_Update.index_of(watched); index >= 0) {
        if (box_left(event)) {
            Txt_Update_LostFocus(index);
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only keys that type a character are filtered; editing and
            // navigation keys (arrows, Delete, Tab) pass as they are.
            const QString text = key->text();
            if (text.size() != 1 || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
                key->key() == Qt::Key_Backtab)
                return false;
            int KeyAscii = text.at(0).unicode();
            Txt_Update_KeyPress(index, KeyAscii);
            return KeyAscii == 0; // swallowed
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// --- views -------------------------------------------------------------------

void MainWindow::set_txd_lamp(LampColour colour)
{
    ui_.TXD_Lamp->set_colour(lamp_colour(colour));
}

void MainWindow::set_rxd_lamp(LampColour colour)
{
    ui_.RXD_Lamp->set_colour(lamp_colour(colour));
}

Answer MainWindow::ask(const Message& message)
{
    return messages_.ask(message);
}

QString MainWindow::module_address_text() const
{
    return ui_.Soft_ADDR_TextBox->text();
}

void MainWindow::show_status(const StatusTexts& status)
{
    MainWindowControls& c = *controls_;
    c.Mains_ULN_label(0)->setText(status.dc_input);
    c.Mains_ULN_label(16)->setText(status.output_voltage);
    c.Mains_ULN_label(17)->setText(status.output_current);
    c.Mains_ULN_label(9)->setText(status.output_pwm);
    c.Mains_ULL_label(1)->setText(status.mult);
    c.Mains_ULL_label(0)->setText(status.time);
    c.Mains_ULL_label(2)->setText(status.preset);
    c.Mains_ULL_label(3)->setText(status.limit);
    c.Mains_ULL_label(4)->setText(status.pwm_setting);
    ui_.ModVer_Label->setText(status.version);
    IndicatorButton* leds[] = {ui_.OUT1_LED, ui_.OUT2_LED, ui_.OUT3_LED, ui_.OUT4_LED};
    const bool lit[] = {status.inputs.out1, status.inputs.out2, status.inputs.out3,
                        status.inputs.out4};
    // One change a tick at most, so that assistive tools hear only real ones.
    for (int i = 0; i < 4; ++i)
        leds[i]->set_colour(lit[i] ? green : button_face());
}

void MainWindow::tick_completed(const StatusSample& sample)
{
    stale_values_->tick_completed(sample.time);
    tools_->tick_completed(sample);
}

void MainWindow::tick_failed(const OutcomeDetail& outcome)
{
    // Accepted replies whose values were refused: the coefficient was out of
    // range.
    const QString reason = outcome.accepted() ? ui_text::coefficient_refused.in(chinese())
                                              : outcome_text(outcome, chinese());
    stale_values_->tick_failed(QDateTime::currentDateTime(), reason, chinese());
}

QString MainWindow::shown_voltage_text() const
{
    return controls_->Mains_ULN_label(0)->text();
}

QString MainWindow::entered_voltage_text() const
{
    return controls_->Txt_Update(0)->text();
}

void MainWindow::set_window_enabled(bool enabled)
{
    setEnabled(enabled);
}

} // namespace qrw
