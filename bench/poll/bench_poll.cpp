// bench_poll: the real main window, offscreen, polling a virtual module that
// runs in a child process with wire-time emulation, for a minute (or
// --seconds N). Prints the CPU the tool used as a share of one core, the poll
// ticks completed against those due, the longest tick against the time the
// line itself takes, and the resident memory early in the run and at its end.
//
// The window's own poll timer is stopped after start-up and the benchmark
// drives the same tick from its own timer of the same interval and kind, so
// that each tick can be timed from its start to its end.
//
//   bench_poll [--seconds N] [--trace]
//
// --trace prints the resident memory, the CPU used and the ticks every second.

#include "bench/exchange/bench_kit.h"
#include "link/frames.h"
#include "monitor/register_map.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QTime>
#include <QTimer>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

namespace {

using namespace qrw::bench;
using namespace std::chrono_literals;

constexpr auto poll_interval = 500ms;
// A byte on a 9600-baud line with 8 data bits, no parity and 2 stop bits.
constexpr double byte_ms = 11.0 * 1000.0 / 9600.0;
constexpr int request_length = 8;
constexpr double line_tick_ms =
    (2 * request_length + qrw::first_reply_length + qrw::second_reply_length) * byte_ms;
// The virtual module delays each reply by its own time on the line; requests
// reach it at once over the pseudo-terminal.
constexpr double emulated_tick_ms = (qrw::first_reply_length + qrw::second_reply_length) * byte_ms;
constexpr double tick_slack_ms = 5.0;
constexpr double cpu_goal_percent = 1.0;

// Every message the window would show; none is expected while it polls.
class CountingMessages : public qrw::MessageService {
public:
    qrw::Answer ask(const qrw::Message& message) override
    {
        ++count;
        std::fprintf(stderr, "bench_poll: message \"%s\"\n", qUtf8Printable(message.text));
        return message.buttons == qrw::Buttons::Ok ? qrw::Answer::Ok : qrw::Answer::Cancel;
    }
    int count = 0;
};

// Writes a request and reads its reply of `length` bytes on a raw descriptor.
bool raw_exchange(int fd, const QByteArray& request, int length)
{
    if (::write(fd, request.constData(), size_t(request.size())) != request.size())
        return false;
    int got = 0;
    char buffer[256];
    while (got < length) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        got += int(n);
    }
    return got == length;
}

// The tick as the module alone makes it: both reads of a tick done by a plain
// blocking reader, `rounds` times. Returns the durations in milliseconds.
std::vector<double> module_ticks(const std::string& device, int rounds)
{
    std::vector<double> ticks;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return ticks;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const QByteArray first = *qrw::frame::request(1, qrw::frame::read_holding_registers,
                                                  qrw::first_read_start, qrw::first_read_count);
    const QByteArray second = *qrw::frame::request(1, qrw::frame::read_holding_registers,
                                                   qrw::second_read_start, qrw::second_read_count);
    for (int i = 0; i < rounds; ++i) {
        ::tcflush(fd, TCIFLUSH);
        const auto start = Clock::now();
        if (!raw_exchange(fd, first, qrw::first_reply_length) ||
            !raw_exchange(fd, second, qrw::second_reply_length))
            break;
        ticks.push_back(ms_between(start, Clock::now()));
    }
    ::close(fd);
    return ticks;
}

void usage()
{
    std::fprintf(stderr, "usage: bench_poll [--seconds N] [--trace]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 60;
    bool trace = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (arg == "--trace")
            trace = true;
        else
            usage();
    }
    if (seconds < 2)
        usage();
    QApplication app(argc, argv);

    SimProcess sim(QRW418_SIM_PATH, {"--wire-time"});
    std::printf("bench_poll: the window polls %s (wire time on) for %d s\n",
                sim.device_path().c_str(), seconds);
    std::fflush(stdout);

    // What the module and the pseudo-terminal take for a tick on their own.
    const std::vector<double> alone = module_ticks(sim.device_path(), 10);
    if (alone.empty()) {
        std::fprintf(stderr, "bench_poll: the module does not answer a plain reader\n");
        return 1;
    }
    const double turnaround_ms = std::max(0.0, percentile(alone, 1.0) - emulated_tick_ms);

    qrw::PortMap map;
    map.set_device(1, QString::fromStdString(sim.device_path()));
    CountingMessages messages;
    qrw::MainWindow window(messages, map);
    window.set_program_end([] {});
    window.Load();
    window.show();

    // From here on the benchmark's timer runs the window's tick.
    QTimer driver;
    driver.setTimerType(window.Sample_Timer.timerType());
    driver.setInterval(poll_interval);
    window.Sample_Timer.stop();
    const bool window_polled = window.ports().Port_Ready;

    auto& poll = window.poll();
    const auto stats0 = poll.statistics();
    std::vector<double> ticks;
    ticks.reserve(std::size_t(seconds) * 2 + 8);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const auto start = Clock::now();
        poll.Sample_Timer_Timer();
        ticks.push_back(ms_between(start, Clock::now()));
    });

    const int early_ms = std::min(10'000, seconds * 1000 / 2);
    long rss_early = 0;
    QTimer::singleShot(early_ms, [&] { rss_early = resident_kib(); });
    // A quarter of an interval past the last tick due, so that it has ended.
    // exit() rather than quit(): quit() would close the window, which asks the
    // operator first.
    QTimer::singleShot(seconds * 1000 + int(poll_interval.count()) / 4,
                       [] { QCoreApplication::exit(0); });

    const double cpu0 = process_cpu_ms();
    const auto wall0 = Clock::now();
    QTimer tracer;
    tracer.setInterval(1s);
    QObject::connect(&tracer, &QTimer::timeout, [&] {
        std::printf("  %s  %6.1f s  VmRSS %ld KiB  CPU %.0f ms  ticks %zu\n",
                    qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
                    ms_between(wall0, Clock::now()) / 1000.0, resident_kib(),
                    process_cpu_ms() - cpu0, ticks.size());
        std::fflush(stdout);
    });
    if (trace)
        tracer.start();
    driver.start();
    app.exec();
    const double wall_ms = ms_between(wall0, Clock::now());
    const double cpu_ms = process_cpu_ms() - cpu0;
    const long rss_end = resident_kib();
    driver.stop();

    const auto stats = poll.statistics();
    const auto completed = stats.ticks_completed - stats0.ticks_completed;
    const auto failed = stats.ticks_failed - stats0.ticks_failed;
    const auto skipped = stats.ticks_skipped - stats0.ticks_skipped;
    const auto due = std::uint64_t(seconds) * 2;
    const double cpu_percent = 100.0 * cpu_ms / wall_ms;
    const double longest = percentile(ticks, 1.0);
    const double allowed = emulated_tick_ms + turnaround_ms + tick_slack_ms;

    FigureTable table(format("Status poll of the offscreen window, %d s", seconds));
    table.add("port opened at start-up", window_polled ? "yes" : "no", "yes", window_polled);
    table.add("CPU, share of one core", format("%.2f %%", cpu_percent),
              format("<= %.2f %%", cpu_goal_percent), cpu_percent <= cpu_goal_percent);
    table.add("CPU used", format("%.0f ms in %.1f s", cpu_ms, wall_ms / 1000.0));
    // The poll timer is a coarse one, as the window's is: its ticks may come a
    // little early, so a long run can hold one tick more than the intervals.
    table.add("ticks completed / due",
              format("%llu / %llu", (unsigned long long)completed, (unsigned long long)due),
              format(">= %llu", (unsigned long long)due), completed >= due);
    table.add("ticks failed, skipped",
              format("%llu, %llu", (unsigned long long)failed, (unsigned long long)skipped), "0, 0",
              failed == 0 && skipped == 0);
    table.add("messages shown", format("%d", messages.count), "0", messages.count == 0);
    table.add("tick on a real line (108 bytes)", format("%.1f ms", line_tick_ms));
    table.add("tick as the module emulates it (92 reply bytes)",
              format("%.1f ms", emulated_tick_ms));
    table.add("module turnaround per tick (plain reader, max of 10)",
              format("%.1f ms", turnaround_ms));
    table.add("median tick", format("%.1f ms", median(ticks)));
    table.add("longest tick", format("%.1f ms", longest), format("<= %.1f ms", allowed),
              longest <= allowed);
    table.add(format("resident memory at %d s", early_ms / 1000), format("%ld KiB", rss_early));
    table.add(format("resident memory at %d s", seconds), format("%ld KiB", rss_end),
              format("<= %ld KiB", rss_early), rss_end <= rss_early);
    table.add("window's own poll timer stayed stopped",
              window.Sample_Timer.isActive() ? "no" : "yes", "yes",
              !window.Sample_Timer.isActive());
    table.print();
    return table.all_met() ? 0 : 1;
}
