#include "link/port_control.h"

#include <QTextStream>

namespace qrw {

int port_number_of(const QString& entry)
{
    bool ok = false;
    const int n = entry.mid(3).toInt(&ok);
    return ok && n >= 0 && n <= 255 ? n : 0;
}

Message com_open_failure(bool chinese)
{
    if (chinese)
        return {QStringLiteral("COM口打开错误！       "), QStringLiteral("错误"), Icon::Warning,
                Buttons::Ok};
    return {QStringLiteral("The COM can't open!"), QStringLiteral("Error"), Icon::Warning,
            Buttons::Ok};
}

void print_to_stderr(const QString& line)
{
    QTextStream err(stderr);
    err << line << '\n' << Qt::flush;
}

PortControl::PortControl(Com1& port, PortListView& list, LinkView& view)
    : port_(port), list_(list), view_(view), sink_(print_to_stderr)
{
}

void PortControl::report_open_failure()
{
    const PortStatus& status = port_.last_open_status();
#ifdef Q_OS_WIN
    // Every number has a device name there; most of them name no port.
    if (status.state == PortState::Missing)
        return;
#endif
    if (status.state != PortState::Free && !status.device.isEmpty() && sink_)
        sink_(port_failure_line(status));
}

bool PortControl::open_from_step2()
{
    if (port_.set_comm_port(Com_Port) != ComError::None)
        return false;
    if (port_.open() != ComError::None)
        return false;
    // InputLen = 0 and RThreshold = 0: reads take every waiting byte and no
    // receive notice is wanted; both are how Com1 always works.
    if (port_.discard_input() != ComError::None)
        return false;
    return port_.apply_settings(line_settings) == ComError::None;
}

bool PortControl::open_sequence()
{
    if (port_.is_open() && port_.close() != ComError::None)
        return false;
    return open_from_step2();
}

void PortControl::Scan_Ports()
{
    for (int n = 1; n <= 16; ++n) {
        Com_Port = std::uint8_t(n);
        if (port_.is_open())
            (void)port_.close();
        (void)port_.set_comm_port(n);
        Probe_Port();
    }
    if (list_.port_entry_count() > 0)
        Open_Last_Com();
}

void PortControl::Probe_Port()
{
    ComError result = port_.open();
    if (result == ComError::None)
        result = port_.close();
    else
        report_open_failure();
    // A port that another program holds is listed too; one that does not
    // exist is not. No message either way.
    if (result == ComError::None || result == ComError::PortAlreadyOpen)
        list_.append_port_entry(QStringLiteral("COM%1").arg(int(Com_Port)));
}

void PortControl::Open_Last_Com()
{
    Port_Ready = false;
    for (int entry = list_.port_entry_count() - 1; entry >= 0; --entry) {
        Com_Port = std::uint8_t(port_number_of(list_.port_entry_text(entry)));
        if (open_sequence()) {
            Port_Ready = true;
            list_.select_port_entry(entry);
            return;
        }
    }
}

bool PortControl::Ensure_Com_Open()
{
    if (port_.is_open())
        return true;
    return open_from_step2();
}

bool PortControl::Open_Selected_Com()
{
    Com_Port = std::uint8_t(selected_port_number());
    if (!open_sequence()) {
        if (!port_.is_open())
            report_open_failure();
        show_open_failure();
        return false;
    }
    return true;
}

int PortControl::selected_port_number() const
{
    const int index = list_.selected_port_entry();
    return index < 0 ? 0 : port_number_of(list_.port_entry_text(index));
}

void PortControl::show_open_failure()
{
    if (view_.chinese())
        view_.ask({QStringLiteral("Com%1打开错误！       ").arg(int(Com_Port)),
                   QStringLiteral("错误"), Icon::Warning, Buttons::Ok});
    else
        view_.ask({QStringLiteral("The COM can't open!"), QStringLiteral("Error"), Icon::Warning,
                   Buttons::Ok});
}

} // namespace qrw
