// bench_flood: a peer that sends bytes as fast as a pseudo-terminal takes
// them while the link makes the poll's register read every 500 ms. Prints
// the CPU this process spends (the peer runs in a child process) and how its
// resident memory grows over the run.
//
//   bench_flood [--seconds N] [--unbounded]
//
// --unbounded lifts the port's bound on buffered input, for comparison.

#include "bench/bench_kit.h"
#include "link/com1.h"
#include "link/module_link.h"
#include "monitor/register_map.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <fcntl.h>
#include <stdlib.h>

namespace {

using namespace qrw::bench;

// The address the poll's read goes to; nothing answers it, only the flood.
constexpr std::uint8_t module_address = 1;

class QuietView : public qrw::LinkView {
public:
    void set_txd_lamp(qrw::LampColour) override {}
    void set_rxd_lamp(qrw::LampColour) override {}
    qrw::Answer ask(const qrw::Message&) override { return qrw::Answer::Cancel; }
    bool chinese() const override { return false; }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int seconds = 20;
    bool unbounded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--unbounded")
            unbounded = true;
        else {
            std::fprintf(stderr, "usage: bench_flood [--seconds N] [--unbounded]\n");
            return 2;
        }
    }

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("bench_flood: pseudo-terminal");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(::ptsname(master));

    qrw::PortMap map;
    map.set_device(1, device);
    qrw::Com1 port(map);
    if (port.set_comm_port(1) != qrw::ComError::None || port.open() != qrw::ComError::None ||
        port.apply_settings(u"9600,n,8,2") != qrw::ComError::None) {
        std::fprintf(stderr, "bench_flood: cannot open %s\n", qPrintable(device));
        return 1;
    }
    if (unbounded)
        port.serial_port().setReadBufferSize(0);

    const pid_t peer = ::fork();
    if (peer == 0) {
        char bytes[4096];
        std::memset(bytes, 0x55, sizeof bytes);
        for (;;)
            if (::write(master, bytes, sizeof bytes) < 0 && errno != EINTR && errno != EAGAIN)
                ::_exit(0);
    }

    QuietView view;
    qrw::ModuleLink link(port, view);
    QTimer poll;
    int reads = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++reads;
        (void)link.Read(module_address, qrw::frame::read_holding_registers, qrw::first_read_start,
                        qrw::first_read_count, qrw::first_reply_length);
    });
    poll.start(500);

    const long rss0 = resident_kib();
    long rss_max = rss0;
    const double cpu0 = process_cpu_ms();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        rss_max = std::max(rss_max, resident_kib());
    }
    const double cpu_share = (process_cpu_ms() - cpu0) / double(wall.elapsed());
    ::kill(peer, SIGKILL);
    ::waitpid(peer, nullptr, 0);

    FigureTable table(format("Peer flooding the port for %d s, %s input buffer", seconds,
                             unbounded ? "unbounded" : "bounded"));
    table.add("register reads made", format("%d", reads));
    table.add("CPU of one core", format("%.1f %%", 100 * cpu_share), "< 15 %", cpu_share < 0.15);
    const double growth = double(rss_max - rss0) / 1024.0;
    table.add("resident memory growth", format("%.1f MiB", growth), "< 8 MiB", growth < 8);
    table.print();
    return table.all_met() ? 0 : 1;
}
