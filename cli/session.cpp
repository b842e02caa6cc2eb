#include "cli/session.h"

#include "cli/texts.h"
#include "link/exchange_outcome.h"
#include "link/frames.h"
#include "monitor/register_map.h"

#include "link/port_status.h"
#include <QCoreApplication>
#include <QEventLoop>

#include <QSerialPort>

namespace qrw::cli {

namespace {

// The one-register read of the scan: the version register.
constexpr int version_register = 19;
constexpr int version_reply_length = frame::read_reply_length(1);

} // namespace

// The COM number and device that --port names. A device path takes the
// number the map gives it, or COM1 when the map has none for it.
Session::Resolved Session::resolve(const Options& options, PortMap map)
{
    if (options.port.com > 0)
        return {options.port.com, map.device(options.port.com), std::move(map)};
    for (int n = PortMap::first_port; n <= PortMap::last_port; ++n)
        if (map.device(n) == options.port.device)
            return {n, options.port.device, std::move(map)};
    map.set_device(PortMap::first_port, options.port.device);
    return {PortMap::first_port, options.port.device, std::move(map)};
}

Session::Session(const Options& options, PortMap map)
    : Session(options, resolve(options, std::move(map)))
{
}

Session::Session(const Options& options, Resolved resolved)
    : options_(options), com_(resolved.com), device_(resolved.device),
      com1_(std::move(resolved.map)), link_(com1_, *this), ports_(com1_, *this, *this),
      poll_(link_, ports_, *this, Cal_Coef),
      calibration_(link_, ports_, *this, {Sample_Timer, PCTime_Timer}, Cfg_Data, Cal_Coef)
{
    ports_.Com_Port = std::uint8_t(com_);
    // The open of the run says why it failed on its own line (see open());
    // a reopen during the write sequence has only this line to say why.
    ports_.set_failure_sink([this](const QString& line) {
        if (!opening_)
            print_error(line);
    });
    // As the window's start-up sets them: the block's first two bytes.
    Cfg_Data[0] = 1;
    Cfg_Data[1] = 0;
}

QString Session::port_name() const
{
    return QStringLiteral("COM%1 (%2)")
        .arg(com_)
        .arg(device_.isEmpty() ? QStringLiteral("-") : device_);
}

QString Session::port_entry_text(int) const
{
    return QStringLiteral("COM%1").arg(com_);
}

QString Session::module_address_text() const
{
    return QString::number(options_.address);
}

bool Session::open()
{
    opening_ = true;
    const bool opened = !device_.isEmpty() && ports_.Open_Selected_Com();
    opening_ = false;
    if (opened)
        return true;
    // The state the open itself found, so that the reason is the one that
    // stopped this open and not that of a second look a moment later.
    PortStatus status = device_.isEmpty()
                            ? diagnose_open_failure(com_, device_, QSerialPort::NoError, {})
                            : com1_.last_open_status();
    if (status.state == PortState::Free) {
        // The device opened but took no line settings; the port stays closed.
        (void)com1_.close();
        status.state = PortState::Failed;
        status.reason = ui_text::cli_line_settings_refused.in(options_.chinese);
    }
    open_failure_ = QStringLiteral("%1: %2").arg(port_name(), state_line(status, options_.chinese));
    return false;
}

std::optional<StatusSample> Session::poll_once()
{
    sample_.reset();
    first_accepted_ = false;
    tick_failure_ = OutcomeDetail{};
    poll_.Sample_Timer_Timer();
    if (sample_)
        return sample_;
    if (!com1_.is_open())
        last_failure_ = ui_text::cli_port_closed.in(options_.chinese).arg(port_name());
    else if (!first_accepted_)
        last_failure_ = ui_text::cli_no_first_reply.in(options_.chinese)
                            .arg(options_.address)
                            .arg(outcome_text(tick_failure_, options_.chinese));
    else if (!tick_failure_.accepted())
        last_failure_ = ui_text::cli_no_second_reply.in(options_.chinese)
                            .arg(options_.address)
                            .arg(outcome_text(tick_failure_, options_.chinese));
    else
        last_failure_ = ui_text::cli_coefficient_refused.in(options_.chinese).arg(options_.address);
    return std::nullopt;
}

std::vector<ScanHit> Session::scan(int from, int to, std::chrono::milliseconds timeout)
{
    std::vector<ScanHit> hits;
    for (int address = from; address <= to; ++address) {
        const auto claim = link_.claim();
        if (!claim)
            continue;
        const auto request = link_.request_frame(
            std::uint8_t(address), frame::read_holding_registers, version_register, 1);
        if (!request || !link_.send(*request, claim, timeout))
            continue;
        // Until the whole reply waits or the time-out; a port gone ends it.
        for (;;) {
            const qsizetype waiting = com1_.bytes_waiting();
            if (link_.Rx_Timeout || waiting < 0 || waiting == version_reply_length)
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (link_.conclude_read(version_reply_length).accepted()) {
            // The version register in tenths, written as the window writes it.
            const Decimal version{qint64(unsigned_value(std::uint8_t(link_.Rx_Frame[3]),
                                                        std::uint8_t(link_.Rx_Frame[4]))),
                                  1};
            hits.push_back({address, QLatin1Char('V') + version.text()});
        }
        link_.discard_input_quietly();
    }
    link_.Rxd_Timer.stop();
    return hits;
}

Answer Session::ask(const Message& message)
{
    if (opening_)
        return Answer::Ok;
    print_error(message.text.trimmed());
    switch (message.buttons) {
    case Buttons::RetryCancel:
        // A command frame without its reply: retried instead of the question.
        print_error(outcome_text(link_.last_outcome(), options_.chinese));
        if (retries_left_ > 0) {
            --retries_left_;
            print_error(ui_text::cli_retrying.in(options_.chinese).arg(retries_left_));
            return Answer::Retry;
        }
        gave_up_ = true;
        return Answer::Cancel;
    case Buttons::Ok:
        // The port would not open at a step of the write sequence: the window
        // tries again at every tick; here it gives up after the retries.
        if (calibration_.Timer1.isActive() && ++open_failures_ > options_.retries) {
            gave_up_ = true;
            calibration_.Timer1.stop();
            if (sequence_ended_)
                sequence_ended_();
        }
        return Answer::Ok;
    case Buttons::OkCancel:
        break;
    }
    return Answer::Cancel;
}

void Session::set_window_enabled(bool enabled)
{
    if (enabled && sequence_ended_)
        sequence_ended_();
}

bool Session::run_calibration(const StatusSample& before, const QString& entered_text)
{
    shown_voltage_ = before.texts.dc_input;
    entered_voltage_ = entered_text;
    Cal_Coef = before.coefficient;
    gave_up_ = false;
    open_failures_ = 0;

    QByteArray last_frame;
    const auto watch = QObject::connect(&link_, &ModuleLink::frame_sent, [&](const QByteArray& f) {
        // Each new frame has its own retries; a retry sends the same frame.
        if (f != last_frame)
            retries_left_ = options_.retries;
        last_frame = f;
    });
    QEventLoop loop;
    bool ended = false;
    sequence_ended_ = [&] {
        ended = true;
        loop.quit();
    };
    calibration_.Cmd_Set_Click(0);
    if (!calibration_.Timer1.isActive())
        ended = true; // rejected, or the port did not reopen
    if (!ended)
        loop.exec();
    sequence_ended_ = nullptr;
    QObject::disconnect(watch);

    // Every step got its reply when the last frame sent was the store
    // command and no frame was given up.
    const auto store = frame::request(0, frame::command, frame::command_address, 2);
    return !gave_up_ && store && last_frame == *store;
}

} // namespace qrw::cli
