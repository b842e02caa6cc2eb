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
#include <array>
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
    // Puts an entry in at `index` / takes the entry at `index` out, keeping
    // the selected entry selected and raising no choice. Only a list that is
    // brought up to date after the scan needs them.
    virtual void insert_port_entry(int index, const QString& text)
    {
        Q_UNUSED(index);
        append_port_entry(text);
    }
    virtual void remove_port_entry(int index) { Q_UNUSED(index); }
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

    // Where the devices present now are learnt when the list is brought up
    // to date (the system's naming); none when the map is fixed (given in
    // the environment or by a test).
    void set_port_source(std::function<PortMap()> source) { source_ = std::move(source); }
    // Brings the port list up to date when it is about to be shown: devices
    // that have appeared join the map and the list, ports whose device will
    // not open leave the list, except the chosen one; the open port is not
    // touched. A port that newly fails says why, once.
    void refresh_port_list();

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
    std::function<PortMap()> source_;
    // The last line said for each port number, so that a refresh repeats none.
    std::array<QString, PortMap::last_port + 1> said_;
};

// Writes one line to standard error.
void print_to_stderr(const QString& line);

// Port number of a list entry: the number formed by the characters after the
// first three ("COM3" -> 3); 0 when there is none.
int port_number_of(const QString& entry);

} // namespace qrw
