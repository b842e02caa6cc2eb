// Runs the start-up's port scan on its own over the map in QRW418_PORTS and
// prints the listed entries on standard output, one a line; the scan's own
// lines about ports that do not open go to standard error. The port-status
// tests run it as an unprivileged user.

#include "link/port_control.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

namespace {

class PlainList : public qrw::PortListView {
public:
    int port_entry_count() const override { return int(entries.size()); }
    QString port_entry_text(int index) const override { return entries.at(index); }
    void append_port_entry(const QString& text) override { entries << text; }
    int selected_port_entry() const override { return selected; }
    void select_port_entry(int index) override { selected = index; }

    QStringList entries;
    int selected = -1;
};

class SilentView : public qrw::LinkView {
public:
    void set_txd_lamp(qrw::LampColour) override {}
    void set_rxd_lamp(qrw::LampColour) override {}
    qrw::Answer ask(const qrw::Message&) override { return qrw::Answer::Ok; }
    bool chinese() const override { return true; }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    PlainList list;
    SilentView view;
    qrw::Com1 port(qrw::PortMap::from_environment());
    qrw::PortControl control(port, list, view);
    control.Scan_Ports();
    QTextStream out(stdout);
    for (const QString& entry : list.entries)
        out << entry << '\n';
    return 0;
}
