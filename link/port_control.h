#pragma once
// Discovery, opening and selection of the PC's serial port.
//
// At start-up the ports COM1..COM16 are probed; the usable ones are listed
// in the port list, and the last listed port that opens is opened and
// selected. Afterwards the port is reopened with the fixed line settings
// each time an entry of the list is chosen.

#include "link/com1.h"
#include "link/link_view.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace qrw {

// The port list (COM_Combo) as this part sees it.
class PortListView {
public:
    virtual ~PortListView() = default;
    virtual int port_entry_count() const = 0;
    virtual QString port_entry_text(int index) const = 0;
    virtual void append_port_entry(const QString& text) = 0;
    // The selected entry, -1 when none is selected.
    virtual int selected_port_entry() const = 0;
    // Selects the entry. The selection raises the port choice handler exactly
    // as the operator's choice does and returns when that handler has run.
    virtual void select_port_entry(int index) = 0;
};

class PortControl : public PortReopener {
public:
    static constexpr auto line_settings = QStringView(u"9600,n,8,2");

    PortControl(Com1& port, PortListView& list, LinkView& view);

    // Number of the port in use or last tried; 0 at creation.
    std::uint8_t Com_Port = 0;
    // True once the start-up opened a port or a later choice ran the read-back.
    bool Port_Ready = false;

    void Scan_Ports();
    void Probe_Port();
    void Open_Last_Com();
    // Opens the current port when it is closed; reports nothing.
    bool Ensure_Com_Open() override;
    // Reopens the port chosen in the list; tells the operator when that fails.
    bool Open_Selected_Com();

    // Where the line saying why a port does not open goes (standard error
    // unless replaced). The scan says it for each port it does not list or
    // lists as held, a failed choice for the chosen port.
    void set_failure_sink(std::function<void(const QString&)> sink) { sink_ = std::move(sink); }

private:
    // The open sequence from its first step: close, choose, open, discard,
    // apply the line settings. False at the first step that fails.
    bool open_sequence();
    // The port number of the selected entry ("COM12" -> 12), 0 when none.
    int selected_port_number() const;
    // The open-failure message in the current language.
    void show_open_failure();
    bool open_from_step2();
    void report_open_failure();

    Com1& port_;
    PortListView& list_;
    LinkView& view_;
    std::function<void(const QString&)> sink_;
};

// Writes one line to standard error.
void print_to_stderr(const QString& line);

// The message shown when a step that needs the open port finds it closed
// and cannot open it (the calibration's ticks, the progress dialog).
Message com_open_failure(bool chinese);

// Port number of a list entry: the number formed by the characters after the
// first three ("COM3" -> 3); 0 when there is none.
int port_number_of(const QString& entry);

} // namespace qrw
