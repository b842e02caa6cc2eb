/*
 * Finds which COM numbers open, keeps the port list in step with that, opens one port and says why
 * ports fail. Scan_Ports probes 1 to 16 into the list, then Open_Last_Com opens and selects an
 * entry. Later choices reopen through open_sequence, Ensure_Com_Open through open_from_step2 only.
 * refresh_port_list merges newly seen devices into the port's map and probes every number again,
 * apart from the chosen and open ones. said_ keeps the last failure line per number, so a refresh
 * repeats none.
 */
#include "link/port_control.h"

#include "common/texts.h"

#include <QTextStream>

namespace qrw {

// "COM12" gives 12, "COM" gives 0 because the empty rest does not convert, and "COM300" gives 0
// because it is above 255, so every result fits the byte in Com_Port.
int port_number_of(const QString& entry)
{
    bool ok = false;
    const int n = entry.mid(3).toInt(&ok);
    return ok && n >= 0 && n <= 255 ? n : 0;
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

namespace {

// A port worth a line: one that does not open and that names a device.
bool worth_saying(const PortStatus& status)
{
#ifdef Q_OS_WIN
    // Every number has a device name there; most of them name no port.
    if (status.state == PortState::Missing)
        return false;
#endif
    return status.state != PortState::Free && !status.device.isEmpty();
}

} // namespace

void PortControl::report_open_failure()
{
    const PortStatus& status = port_.last_open_status();
    // An empty sink, set through set_failure_sink, is skipped rather than called.
    if (worth_saying(status) && sink_) {
        const QString line = port_failure_line(status);
        // A number outside 1..16 would fall outside said_, so its line is said but not remembered.
        if (status.com >= PortMap::first_port && status.com <= PortMap::last_port)
            said_[std::size_t(status.com)] = line;
        sink_(line);
    }
}

void PortControl::refresh_port_list()
{
    // merged_with keeps every known device on its number, so the existing list entries keep their
    // meaning.
    if (source_)
        port_.set_port_map(port_.port_map().merged_with(source_()));
    const PortMap& map = port_.port_map();
    const int selected = list_.selected_port_entry();
    const int chosen = selected >= 0 ? port_number_of(list_.port_entry_text(selected)) : 0;
    const int open = port_.is_open() ? port_.comm_port() : 0;

    for (int n = PortMap::first_port; n <= PortMap::last_port; ++n) {
        const QString entry = QStringLiteral("COM%1").arg(n);
        int index = -1;
        // With entries COM1, COM4 and n = 3, after ends at 1, so COM3 goes in between and the list
        // stays in ascending order.
        int after = 0; // entries of lower numbers come first
        for (int i = 0; i < list_.port_entry_count(); ++i) {
            const int number = port_number_of(list_.port_entry_text(i));
            if (number == n)
                index = i;
            else if (number < n)
                after = i + 1;
        }
        // The port in use and the selected entry are neither probed nor removed, so the selection
        // is kept.
        if (n == chosen || n == open)
            continue; // left as it is
        bool listed = false;
        // A number with no device leaves listed false, so an entry for it is taken out, and its
        // said_ line is left as it was.
        if (!map.device(n).isEmpty()) {
            const PortStatus status = probe_port_status(map, n);
            listed = status.state == PortState::Free || status.state == PortState::Held;
            const QString line = worth_saying(status) ? port_failure_line(status) : QString();
            if (!line.isEmpty() && line != said_[std::size_t(n)] && sink_)
                sink_(line);
            // An empty line is stored too, so a port that works again and later fails is reported
            // anew.
            said_[std::size_t(n)] = line;
        }
        if (listed && index < 0)
            list_.insert_port_entry(after, entry);
        else if (!listed && index >= 0)
            list_.remove_port_entry(index);
    }
}

bool PortControl::open_from_step2()
{
    // The steps stop at the first error; a failure in discarding or in the settings leaves the
    // port open.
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
        // Com_Port is set first because Probe_Port names the entry from it; any open port is
        // closed so that the open tests the new number.
        Com_Port = std::uint8_t(n);
        if (port_.is_open())
            (void)port_.close();
        (void)port_.set_comm_port(n);
        Probe_Port();
    }
    // With nothing listed Open_Last_Com is not called, and Port_Ready keeps its value.
    if (list_.port_entry_count() > 0)
        Open_Last_Com();
}

void PortControl::Probe_Port()
{
    ComError result = port_.open();
    // The open is only a test, so a success is closed again; a close that fails leaves the number
    // unlisted.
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
    // Entries are tried from the last one back, so the highest listed number that opens wins.
    for (int entry = list_.port_entry_count() - 1; entry >= 0; --entry) {
        Com_Port = std::uint8_t(port_number_of(list_.port_entry_text(entry)));
        if (open_sequence()) {
            // Port_Ready is set before the selection, since the choice handler that the selection
            // raises runs before select_port_entry returns.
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
        // A port that is still open failed at a later step than opening, so no open-failure line
        // is written; the operator is told either way.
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
    Message message = ui_text::com_open_failure_numbered.in(view_.chinese());
    // Only the Chinese text names the port.
    message.text.replace(QStringLiteral("%1"), QString::number(int(Com_Port)));
    view_.ask(message);
}

} // namespace qrw
