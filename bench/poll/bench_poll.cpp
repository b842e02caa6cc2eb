// bench_poll: the real main window, offscreen, polling a virtual module that
// runs in a child process with wire-time emulation, for a minute (or
// --seconds N). Prints the CPU the tool used as a share of one core, the poll
// ticks completed against those due, the longest tick against the time the
// line itself takes, and the resident memory and heap in use: sampled each
// second, and judged by their medians over windows (of a minute in a run of
// five minutes or more) whether they keep growing or only move with noise.
//
// The window's own poll timer is stopped after start-up and the benchmark
// drives the same tick from its own timer of the same interval and kind, so
// that each tick can be timed from its start to its end.
//
//   bench_poll [--seconds N] [--trace] [--tools [--tools-part P] | --monitor] [--phase S]
//
// --trace prints the resident memory, the CPU used and the ticks every second.
// --tools alternates plain phases (no recording, no trend window: the tool as
// --seconds alone runs it) with tools phases (recording to a file and the
// trend window open, its history seeded with ten minutes of points as a trend
// kept open for long holds), --phase seconds each (10 by default), and
// compares the CPU of the two phases of each cycle, leaving out the first
// seconds after each switch; the figure is the median of the cycles' ratios,
// so that a change of the machine's load during the run moves both phases of
// a cycle alike (the memory goals then do not apply). The trend's time axis
// moves on at round local times two minutes apart: the run waits (up to two
// minutes) before it starts so that a move comes half-way through the first
// tools phase, and then in every tools phase whose cycle starts a whole
// number of two minutes later: in one tools phase of so many (six for 10 s,
// two for 30 s, every one for 60 s), twice as often for the time the trend
// is open as in a trend kept open, and the ratios are taken over groups of
// so many cycles. Run under callgrind,
// --tools dumps the counts at the start of every tick, labelled "plain tick"
// or "tools tick": each dump is the whole work of one tick's interval.
// --tools-part record or trend makes the tools phases record only or open
// the trend only, to tell the two tools' shares apart.
// --monitor alternates in the same way plain phases with phases in which the
// link monitor is open, opened as its menu entry (Ctrl+L) opens it and
// closed again at the phase's end; its table follows the newest row by
// itself. Its ticks are labelled "monitor tick" under callgrind.

#include "bench/bench_kit.h"
#include "bench/poll/floor_process.h"
#include "link/frames.h"
#include "monitor/register_map.h"
#include "ui/link_monitor_window.h"
#include "ui/main_window.h"
#include "ui/status_tools.h"
#include "ui/trend_window.h"

#include <QApplication>
#include <QDateTime>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QRW_HAVE_CALLGRIND 1
#endif

namespace {

using namespace qrw::bench;
using namespace std::chrono_literals;

constexpr auto poll_interval = 500ms;
constexpr auto overrun = 5000ms; // how late the last tick may be before the run ends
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
// The poll's CPU against the floor window's (bench_poll_floor) in the same run.
constexpr double floor_ratio_goal = 1.3;
// With recording on and the trend open, the poll's CPU may grow by this share.
constexpr double tools_cpu_allowance = 0.20;
// With the link monitor open and following the newest row, likewise.
constexpr double monitor_cpu_allowance = 0.10;
// Time for the trend window or the link monitor to settle after it opens,
// left out of the comparison.
constexpr auto tools_settle = 2000ms;
// --tools: the length of each plain or tools phase by default, and the points
// the trend window's history holds when it opens: ten minutes of ticks.
constexpr auto tools_phase = 10s;
constexpr int trend_seed_points = int(std::chrono::minutes(10) / poll_interval);
// The trend window's span when it opens (its default), whose time axis
// moves on at multiples of its step on the local clock. Cycles shorter than
// the step see the move in one tools phase of so many; their cycles are then
// compared in groups of so many.
constexpr int trend_span_minutes = 10;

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

// The same tick done by a plain blocking reader in a child process, against
// a second module of its own, at the same rhythm and over the same time as
// the window's: what the module, the pseudo-terminal and this machine's
// scheduling make of a tick without the tool. Forked before any thread starts.
class PlainPoller {
public:
    PlainPoller(const std::string& sim_program, int ticks)
        : sim_(sim_program, {"--wire-time"}), ticks_(ticks)
    {
        if (::pipe(go_) != 0 || ::pipe(result_) != 0 || (pid_ = ::fork()) < 0) {
            std::perror("bench_poll: plain poller");
            std::exit(1);
        }
        if (pid_ == 0)
            run_child();
        ::close(go_[0]);
        ::close(result_[1]);
    }
    ~PlainPoller()
    {
        ::close(go_[1]);
        ::close(result_[0]);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PlainPoller(const PlainPoller&) = delete;
    PlainPoller& operator=(const PlainPoller&) = delete;

    void start()
    {
        const char go = 1;
        [[maybe_unused]] const auto written = ::write(go_[1], &go, 1);
    }
    // The tick durations in milliseconds; waits for the child to finish.
    std::vector<double> ticks()
    {
        std::vector<double> out(std::size_t(ticks_), 0.0);
        const auto want = out.size() * sizeof(double);
        std::size_t got = 0;
        auto* bytes = reinterpret_cast<char*>(out.data());
        while (got < want) {
            const ssize_t n = ::read(result_[0], bytes + got, want - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        out.resize(got / sizeof(double));
        std::erase_if(out, [](double t) { return t < 0; });
        return out;
    }

private:
    [[noreturn]] void run_child()
    {
        ::close(go_[1]);
        ::close(result_[0]);
        std::vector<double> out(std::size_t(ticks_), -1.0);
        const int fd = ::open(sim_.device_path().c_str(), O_RDWR | O_NOCTTY);
        char go = 0;
        if (fd >= 0 && ::read(go_[0], &go, 1) == 1) {
            termios tio{};
            ::tcgetattr(fd, &tio);
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
            const QByteArray first =
                *qrw::frame::request(1, qrw::frame::read_holding_registers, qrw::first_read_start,
                                     qrw::first_read_count);
            const QByteArray second =
                *qrw::frame::request(1, qrw::frame::read_holding_registers, qrw::second_read_start,
                                     qrw::second_read_count);
            const auto begin = Clock::now();
            for (int i = 0; i < ticks_; ++i) {
                std::this_thread::sleep_until(begin + (i + 1) * poll_interval);
                ::tcflush(fd, TCIFLUSH);
                const auto start = Clock::now();
                if (raw_exchange(fd, first, qrw::first_reply_length) &&
                    raw_exchange(fd, second, qrw::second_reply_length))
                    out[std::size_t(i)] = ms_between(start, Clock::now());
            }
        }
        [[maybe_unused]] const auto written =
            ::write(result_[1], out.data(), out.size() * sizeof(double));
        ::_exit(0);
    }

    SimProcess sim_;
    int ticks_;
    int go_[2] = {-1, -1};
    int result_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Bytes the program holds from malloc at the moment.
std::size_t heap_in_use()
{
    return ::mallinfo2().uordblks;
}

// The window with a clock on its link: when each request went out and when
// its reply was taken (the receive lamp turns green), so that a tick's time
// splits into time on the line and the tool's own time.
class TimedWindow : public qrw::MainWindow {
public:
    using qrw::MainWindow::MainWindow;

    void set_rxd_lamp(qrw::LampColour colour) override
    {
        if (colour == qrw::LampColour::Green && awaiting_reply)
            on_line_ms += ms_between(sent, Clock::now());
        awaiting_reply = false;
        qrw::MainWindow::set_rxd_lamp(colour);
    }
    void note_sent()
    {
        sent = Clock::now();
        awaiting_reply = true;
    }

    double on_line_ms = 0; // request written to reply taken, summed over a tick
    Clock::time_point sent;
    bool awaiting_reply = false;
};

// Under callgrind, dumps the counts gathered since the last dump, labelled;
// nothing otherwise.
void callgrind_dump([[maybe_unused]] const std::string& label)
{
#ifdef QRW_HAVE_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(label.c_str());
#endif
}

// Gives the trend window's history the ten minutes of points, ending
// `end_age` before now, that a trend kept open for long holds: values near
// the module's with a slow swing and a little noise, so that every pane draws
// a line that moves, and a CSV row of the usual length each.
void seed_trend(qrw::TrendWindow& trend)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray row = "2000-01-01T00:00:00.000,COM1,1,12.0,250.0,50.0,24.15,0.0,1,50.0,"
                           "12.0,50.0,100.0,0.0,24.0,0,0,0,0,1.00,1.000";
    std::uint32_t noise = 12345;
    const auto jitter = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24) - 0.5;
    };
    for (int i = 0; i < trend_seed_points; ++i) {
        const double t = double(i);
        const qint64 at = now - qint64(trend_seed_points - i) * poll_interval.count();
        trend.add(qrw::TrendPoint{at, 12.0 + 0.4 * std::sin(t / 90.0) + 0.05 * jitter(),
                                  250.0 + 20.0 * std::sin(t / 37.0) + 2.0 * jitter(),
                                  24.15 + 0.1 * std::sin(t / 150.0) + 0.01 * jitter(), row});
    }
}

void usage()
{
    std::fprintf(stderr,
                 "usage: bench_poll [--seconds N] [--trace] [--tools [--tools-part record|trend] "
                 "| --monitor] [--phase S]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 60;
    bool trace = false;
    bool tools = false;
    bool monitor = false;
    bool with_recording = true; // --tools: what a tools phase turns on
    bool with_trend = true;
    auto phase = std::chrono::milliseconds(tools_phase);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (arg == "--trace")
            trace = true;
        else if (arg == "--tools")
            tools = true;
        else if (arg == "--monitor")
            monitor = true;
        else if (arg == "--tools-part" && i + 1 < argc && std::string(argv[i + 1]) == "record")
            with_trend = (++i, false);
        else if (arg == "--tools-part" && i + 1 < argc && std::string(argv[i + 1]) == "trend")
            with_recording = (++i, false);
        else if (arg == "--phase" && i + 1 < argc)
            phase = std::chrono::seconds(std::atoi(argv[++i]));
        else
            usage();
    }
    const bool halves = tools || monitor;
    if (seconds < 2 || (halves && seconds < 10) || (tools && monitor) ||
        phase <= tools_settle + 1s || (halves && seconds * 1000 < 2 * phase.count()))
        usage();
    const int early_ms = std::min(10'000, seconds * 1000 / 2);
    // The floor runs beside the plain poll only: the halves of --tools and
    // --monitor compare the tool with itself.
    std::optional<FloorProcess> floor;
    if (!halves)
        floor.emplace(QRW418_FLOOR_PATH, seconds, int(poll_interval.count()),
                      int(std::lround(qrw::first_reply_length * byte_ms)),
                      int(std::lround(qrw::second_reply_length * byte_ms)), early_ms);
    PlainPoller plain(QRW418_SIM_PATH, seconds * 2);
    QApplication app(argc, argv);

    SimProcess sim(QRW418_SIM_PATH, {"--wire-time"});
    std::printf("bench_poll: the window polls %s (wire time on) for %d s\n",
                sim.device_path().c_str(), seconds);
    std::fflush(stdout);

    qrw::PortMap map;
    map.set_device(1, QString::fromStdString(sim.device_path()));
    CountingMessages messages;
    TimedWindow window(messages, map);
    QObject::connect(&window.link(), &qrw::ModuleLink::frame_sent, [&] { window.note_sent(); });
    window.set_program_end([] {});
    window.Load();
    window.show();

    // From here on the benchmark's timer runs the window's tick.
    QTimer driver;
    driver.setTimerType(window.Sample_Timer.timerType());
    driver.setInterval(poll_interval);
    window.Sample_Timer.stop();
    const bool window_polled = window.ports().Port_Ready;

    // --tools with the trend: its time axis moves on at multiples of a step
    // on the local clock, whatever the points it was opened with. The run
    // starts so that one comes half-way through the measured part of the
    // first tools phase (the second phase), and so of every tools phase
    // whose cycle starts a whole number of steps later.
    if (tools && with_trend) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 middle = phase.count() + (tools_settle.count() + phase.count()) / 2;
        const qint64 move = qrw::time_axis(trend_span_minutes, now + middle).to_ms;
        const auto wait = std::chrono::milliseconds(move - middle - now);
        std::printf("bench_poll: waiting %.1f s for the trend's time axis to move half-way through "
                    "the first tools phase\n",
                    double(wait.count()) / 1000.0);
        std::fflush(stdout);
        std::this_thread::sleep_for(wait);
    }

    auto& poll = window.poll();
    const auto stats0 = poll.statistics();
    std::vector<double> ticks;
    std::vector<double> own_ms; // a tick's time less its time on the line
    // Reserved for the whole run: a vector doubling as it fills would show
    // in the heap in use as the tool's own growth.
    ticks.reserve(std::size_t(seconds) * 2 + 8);
    own_ms.reserve(std::size_t(seconds) * 2 + 8);
    bool tools_shown = false; // --tools: in a tools phase
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (halves)
            callgrind_dump(!tools_shown ? "plain tick" : tools ? "tools tick" : "monitor tick");
        window.on_line_ms = 0;
        const auto start = Clock::now();
        poll.Sample_Timer_Timer();
        ticks.push_back(ms_between(start, Clock::now()));
        own_ms.push_back(ticks.back() - window.on_line_ms);
        // The run ends with the last tick due. exit() rather than quit():
        // quit() would close the window, which asks the operator first.
        if (ticks.size() == std::size_t(seconds) * 2)
            QCoreApplication::exit(0);
    });

    long rss_early = 0;
    std::size_t heap_early = 0;
    double cpu_early = 0;
    // Precise: a coarse single shot this long may fire 5 % early.
    QTimer::singleShot(early_ms, Qt::PreciseTimer, [&] {
        rss_early = resident_kib();
        heap_early = heap_in_use();
        cpu_early = process_cpu_ms();
    });
    // A poll that falls behind ends the run a few seconds late at most. The
    // timer is a coarse one, as the window's is, so the last tick may come a
    // little before or after the run's nominal end.
    QTimer::singleShot(seconds * 1000 + int(overrun.count()), Qt::PreciseTimer,
                       [] { QCoreApplication::exit(0); });

    // --tools and --monitor: plain and tools (or monitor) phases in turn,
    // plain first. A phase is
    // measured from tools_settle after its switch to its end.
    struct Phase {
        double cpu_ms = -1; // CPU at the measurement's start, then its length
        Clock::time_point wall;
        double wall_ms = 0;
        std::size_t ticks = 0; // ticks at the measurement's start, then its count
        bool ended = false;
        double share() const { return cpu_ms / wall_ms; }
    };
    QTemporaryDir record_dir;
    const int phase_count = halves ? int(seconds * 1000 / phase.count()) & ~1 : 0;
    std::vector<Phase> phases(static_cast<std::size_t>(phase_count));
    bool tools_on = true;       // recording started in every tools phase
    std::size_t trend_peak = 0; // points in the trend at a tools phase's end
    const int moves_every =
        std::max(1, int(std::lround(double(qrw::time_axis_step_ms(trend_span_minutes)) /
                                    double(2 * phase.count()))));
    // --monitor: open and at its newest row at every monitor phase's end, and
    // the most rows it held then.
    bool monitor_followed = true;
    int monitor_rows = 0;
    const auto begin_phase = [&](int i) {
        phases[std::size_t(i)].cpu_ms = process_cpu_ms();
        phases[std::size_t(i)].wall = Clock::now();
        phases[std::size_t(i)].ticks = ticks.size();
    };
    const auto end_phase = [&](int i) {
        Phase& p = phases[std::size_t(i)];
        if (p.ended || p.cpu_ms < 0)
            return;
        p.cpu_ms = process_cpu_ms() - p.cpu_ms;
        p.wall_ms = ms_between(p.wall, Clock::now());
        p.ticks = ticks.size() - p.ticks;
        p.ended = true;
        if (auto* trend = window.status_tools().trend_window())
            trend_peak = std::max(trend_peak, trend->history().points().size());
        if (monitor && i % 2 == 1) {
            auto* link_monitor = window.link_monitor();
            const QScrollBar* bar =
                link_monitor ? link_monitor->table()->verticalScrollBar() : nullptr;
            const int rows = link_monitor ? link_monitor->model().rowCount() : 0;
            monitor_followed = monitor_followed && link_monitor && link_monitor->isVisible() &&
                               rows > 0 && bar->value() == bar->maximum();
            monitor_rows = std::max(monitor_rows, rows);
        }
    };
    // Tools on: recording appended to one file, the trend window opened and
    // seeded. Tools off: recording stopped and the trend window gone, as
    // before it was first opened.
    const auto set_tools = [&](bool on) {
        auto& status_tools = window.status_tools();
        tools_shown = on;
        // The link monitor opened as Ctrl+L opens it; closing deletes it.
        if (monitor) {
            if (on)
                window.show_link_monitor();
            else if (auto* link_monitor = window.link_monitor())
                link_monitor->close();
            return;
        }
        if (!on) {
            status_tools.stop_recording();
            delete status_tools.trend_window();
            return;
        }
        if (with_recording)
            tools_on =
                status_tools.start_recording(record_dir.filePath(QStringLiteral("bench.csv"))) &&
                tools_on;
        if (!with_trend)
            return;
        // Seeded while hidden, the window draws the ten minutes once when
        // shown, as it does when the operator opens it again. Its time axis
        // ends at the step after now and moves on when the poll's point
        // reaches it: the run's start was set for that to come half-way
        // through this phase in one tools phase of moves_every.
        status_tools.open_trend();
        status_tools.trend_window()->hide();
        seed_trend(*status_tools.trend_window());
        status_tools.open_trend();
    };
    for (int i = 0; i < phase_count; ++i) {
        const int start_ms = int(i * phase.count());
        QTimer::singleShot(start_ms + int(tools_settle.count()), Qt::PreciseTimer,
                           [&, i] { begin_phase(i); });
        QTimer::singleShot(start_ms + int(phase.count()), Qt::PreciseTimer, [&, i] {
            end_phase(i);
            if (i + 1 < phase_count)
                set_tools((i + 1) % 2 == 1);
        });
    }

    const std::string load_at_start = load_average();
    const double cpu0 = process_cpu_ms();
    const auto wall0 = Clock::now();
    // The resident memory and the heap in use each second, to tell a step
    // from a steady growth.
    std::vector<std::pair<double, long>> memory;
    std::vector<std::pair<double, double>> rss_samples;
    std::vector<std::pair<double, double>> heap_samples;
    memory.reserve(std::size_t(seconds) + 8);
    rss_samples.reserve(std::size_t(seconds) + 8);
    heap_samples.reserve(std::size_t(seconds) + 8);
    // --monitor: the CPU used by each second's end, to tell a phase's usual
    // second from a burst of the machine's load.
    std::vector<std::pair<double, double>> cpu_samples;
    cpu_samples.reserve(std::size_t(seconds) + 8);
    QTimer sampler;
    sampler.setInterval(1s);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double at = ms_between(wall0, Clock::now()) / 1000.0;
        memory.emplace_back(at, resident_kib());
        rss_samples.emplace_back(at, double(memory.back().second));
        heap_samples.emplace_back(at, double(heap_in_use()));
        if (monitor)
            cpu_samples.emplace_back(at, process_cpu_ms());
        if (trace) {
            std::printf("  %s  %6.1f s  VmRSS %ld KiB  heap %.0f B  CPU %.0f ms  ticks %zu\n",
                        qPrintable(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))), at,
                        memory.back().second, heap_samples.back().second, process_cpu_ms() - cpu0,
                        ticks.size());
            std::fflush(stdout);
        }
    });
    sampler.start();
    driver.start();
    plain.start();
    app.exec();
    const double wall_ms = ms_between(wall0, Clock::now());
    const double cpu_ms = process_cpu_ms() - cpu0;
    // The last tick may come just before the last phase's nominal end.
    if (phase_count > 0)
        end_phase(phase_count - 1);
    const long rss_end = resident_kib();
    const std::size_t heap_end = heap_in_use();
    driver.stop();
    sampler.stop();
    const FloorFigures floor_figures = floor ? floor->figures(overrun + 10s) : FloorFigures{};

    // Where the resident memory changed after the early reading.
    std::string steps;
    long last = rss_early;
    for (const auto& [at, kib] : memory) {
        if (at * 1000.0 <= early_ms + 500 || kib == last)
            continue;
        steps += format("%s%+ld KiB at %.0f s", steps.empty() ? "" : ", ", kib - last, at);
        last = kib;
    }

    // Growth or noise: minute windows in a long run, tenths of a short one,
    // after the early reading.
    const double settle_s = early_ms / 1000.0;
    const double window_s = seconds >= 300 ? 60.0 : std::max(1.0, (seconds - settle_s) / 5.0);
    const Growth rss_growth = growth_of(rss_samples, settle_s, window_s);
    const Growth heap_growth = growth_of(heap_samples, settle_s, window_s);
    std::printf("  window          resident (median, spread)   heap in use (median, spread)\n");
    for (std::size_t i = 0; i < rss_growth.windows.size() && i < heap_growth.windows.size(); ++i) {
        const auto& r = rss_growth.windows[i];
        const auto& h = heap_growth.windows[i];
        std::printf("  %4.0f..%4.0f s  %8.0f KiB %6.0f KiB     %10.0f B %8.0f B\n", r.from_s,
                    r.to_s, r.median, r.spread, h.median, h.spread);
    }
    const auto growth_text = [](const Growth& g, const char* unit) {
        if (!g.enough)
            return std::string("too few windows to tell");
        const std::string last_rise =
            g.last_rise < 0 ? std::string("none")
                            : format("%.0f s", g.windows[std::size_t(g.last_rise)].from_s);
        return format("%s: %+.1f +- %.1f %s/min, fit %+.0f vs noise %.0f, last rise %s",
                      g.grows  ? "grows"
                      : g.rose ? "settled"
                               : "flat",
                      g.per_minute, g.per_minute_error, unit, g.fitted, g.noise, last_rise.c_str());
    };

    const auto stats = poll.statistics();
    const auto completed = stats.ticks_completed - stats0.ticks_completed;
    const auto failed = stats.ticks_failed - stats0.ticks_failed;
    const auto skipped = stats.ticks_skipped - stats0.ticks_skipped;
    const auto due = std::uint64_t(seconds) * 2;
    const double cpu_percent = 100.0 * cpu_ms / wall_ms;
    const double longest = percentile(ticks, 1.0);
    const std::vector<double> plain_ticks = plain.ticks();
    const double plain_longest = percentile(plain_ticks, 1.0);
    const double allowed = plain_longest + tick_slack_ms;

    FigureTable table(format("Status poll of the offscreen window, %d s", seconds));
    table.add("port opened at start-up", window_polled ? "yes" : "no", "yes", window_polled);
    table.add("CPU, share of one core", format("%.2f %%", cpu_percent),
              format("<= %.2f %%", cpu_goal_percent), cpu_percent <= cpu_goal_percent);
    table.add("CPU used", format("%.0f ms in %.1f s", cpu_ms, wall_ms / 1000.0));
    if (tools) {
        const bool all_ended = std::all_of(phases.begin(), phases.end(),
                                           [](const Phase& p) { return p.ended && p.ticks > 0; });
        const char* parts = with_recording && with_trend ? "recording on and trend open"
                            : with_recording             ? "recording on (trend closed)"
                                                         : "trend open (no recording)";
        table.add(format("%s in each tools phase", parts), tools_on ? "yes" : "no", "yes",
                  tools_on && (!with_trend || trend_peak >= std::size_t(trend_seed_points)));
        table.add("points in the trend at a tools phase's end, most",
                  format("%zu (seeded with %d)", trend_peak, trend_seed_points));
        std::vector<double> ratios;
        std::string per_cycle;
        for (std::size_t c = 0; c + 1 < phases.size(); c += 2) {
            if (!phases[c].ended || !phases[c + 1].ended)
                continue;
            ratios.push_back(phases[c + 1].share() / phases[c].share());
            per_cycle += format("%s%.2f/%.2f", per_cycle.empty() ? "" : ", ",
                                100.0 * phases[c].share(), 100.0 * phases[c + 1].share());
        }
        table.add(format("phases: %lld s each, measured from %lld s after the switch",
                         (long long)phase.count() / 1000, (long long)tools_settle.count() / 1000),
                  format("%zu cycles", ratios.size()), "all phases measured", all_ended);
        table.add("CPU %, plain / tools, per cycle", per_cycle);
        std::vector<double> plain_shares, tools_shares;
        for (std::size_t i = 0; i < phases.size(); ++i)
            (i % 2 ? tools_shares : plain_shares).push_back(100.0 * phases[i].share());
        table.add("CPU, plain phases / tools phases, medians",
                  format("%.2f %% / %.2f %%", median(plain_shares), median(tools_shares)));
        // Cycles in groups of moves_every, each group's tools phases holding
        // one move of the time axis: the CPU of its tools phases against
        // that of its plain phases.
        if (moves_every > 1) {
            ratios.clear();
            const std::size_t group = 2 * std::size_t(moves_every);
            for (std::size_t g = 0; g + group <= phases.size(); g += group) {
                double cpu[2] = {0, 0};
                double wall[2] = {0, 0};
                bool ended = true;
                for (std::size_t i = g; i < g + group; ++i) {
                    cpu[i % 2] += phases[i].cpu_ms;
                    wall[i % 2] += phases[i].wall_ms;
                    ended = ended && phases[i].ended;
                }
                if (ended)
                    ratios.push_back((cpu[1] / wall[1]) / (cpu[0] / wall[0]));
            }
        }
        const double ratio = median(ratios);
        table.add(moves_every > 1 ? format("CPU, tools / plain, median of the ratios of groups of "
                                           "%d cycles (lowest .. highest)",
                                           moves_every)
                                  : std::string("CPU, tools / plain, median of the cycles' ratios "
                                                "(lowest .. highest)"),
                  format("%+.0f %% (%+.0f .. %+.0f %%), %zu", 100.0 * (ratio - 1),
                         100.0 * (percentile(ratios, 0.0) - 1),
                         100.0 * (percentile(ratios, 1.0) - 1), ratios.size()),
                  format("<= %+.0f %%", 100.0 * tools_cpu_allowance),
                  !ratios.empty() && ratio <= 1 + tools_cpu_allowance);
        table.add(
            "rows recorded in the last tools phase",
            format("%llu", (unsigned long long)window.status_tools().recorder().rows_written()));
    }
    if (monitor) {
        // Each cycle's monitor phase against its own plain phase.
        std::vector<double> ratios;
        std::vector<double> plain_shares, open_shares;
        std::string per_cycle;
        for (std::size_t c = 0; c + 1 < phases.size(); c += 2) {
            if (!phases[c].ended || !phases[c + 1].ended)
                continue;
            ratios.push_back(phases[c + 1].share() / phases[c].share());
            plain_shares.push_back(100.0 * phases[c].share());
            open_shares.push_back(100.0 * phases[c + 1].share());
            per_cycle += format("%s%.2f/%.2f", per_cycle.empty() ? "" : ", ", plain_shares.back(),
                                open_shares.back());
        }
        const bool all_ended = std::all_of(phases.begin(), phases.end(),
                                           [](const Phase& p) { return p.ended && p.ticks > 0; });
        table.add("link monitor open and at its newest row at each monitor phase's end",
                  monitor_followed ? "yes" : "no", "yes", monitor_followed);
        table.add("rows in the link monitor at a monitor phase's end, most",
                  format("%d", monitor_rows));
        table.add(format("phases: %lld s each, measured from %lld s after the switch",
                         (long long)phase.count() / 1000, (long long)tools_settle.count() / 1000),
                  format("%zu cycles", ratios.size()), "all phases measured", all_ended);
        table.add("CPU %, plain / monitor open, per cycle", per_cycle);
        table.add("CPU, plain phases / monitor phases, medians",
                  format("%.2f %% / %.2f %%", median(plain_shares), median(open_shares)));
        // The same from the median second of each phase: a burst of the
        // machine's load that doubles a phase's CPU for a few seconds moves
        // the phase's mean, not its median second.
        const auto median_second = [&](const Phase& p) {
            const double from = ms_between(wall0, p.wall) / 1000.0;
            const double to = from + p.wall_ms / 1000.0;
            std::vector<double> shares;
            for (std::size_t i = 1; i < cpu_samples.size(); ++i) {
                const auto& [t0, c0] = cpu_samples[i - 1];
                const auto& [t1, c1] = cpu_samples[i];
                if (t0 >= from && t1 <= to)
                    shares.push_back((c1 - c0) / (10.0 * (t1 - t0)));
            }
            return median(shares);
        };
        std::vector<double> second_ratios;
        std::string per_cycle_seconds;
        for (std::size_t c = 0; c + 1 < phases.size(); c += 2) {
            if (!phases[c].ended || !phases[c + 1].ended)
                continue;
            const double plain_second = median_second(phases[c]);
            const double open_second = median_second(phases[c + 1]);
            second_ratios.push_back(open_second / plain_second);
            per_cycle_seconds += format("%s%.2f/%.2f", per_cycle_seconds.empty() ? "" : ", ",
                                        plain_second, open_second);
        }
        table.add("CPU % of the median second, plain / monitor open, per cycle", per_cycle_seconds);
        const double second_ratio = median(second_ratios);
        table.add("CPU, median seconds, monitor open / plain, median of the cycles' ratios",
                  format("%+.0f %% (%+.0f .. %+.0f %%)", 100.0 * (second_ratio - 1),
                         100.0 * (percentile(second_ratios, 0.0) - 1),
                         100.0 * (percentile(second_ratios, 1.0) - 1)));
        const double ratio = median(ratios);
        table.add("CPU, monitor open / plain, median of the cycles' ratios (lowest .. highest)",
                  format("%+.0f %% (%+.0f .. %+.0f %%)", 100.0 * (ratio - 1),
                         100.0 * (percentile(ratios, 0.0) - 1),
                         100.0 * (percentile(ratios, 1.0) - 1)),
                  format("<= %+.0f %%", 100.0 * monitor_cpu_allowance),
                  !ratios.empty() && ratio <= 1 + monitor_cpu_allowance);
    }
    if (floor) {
        const bool complete = floor_figures.complete();
        table.add("floor window: CPU, share of one core",
                  complete ? format("%.2f %%", 100.0 * floor_figures.cpu_ms / floor_figures.wall_ms)
                           : std::string("no figures"),
                  "-", complete ? std::nullopt : std::optional<bool>(false));
        if (complete) {
            // Shares of a core, each over its own time from the early reading on.
            const double steady =
                ((cpu0 + cpu_ms - cpu_early) / (wall_ms - early_ms)) /
                std::max(1e-9, (floor_figures.cpu_ms - floor_figures.early_cpu_ms) /
                                   (floor_figures.wall_ms - early_ms));
            const double whole =
                (cpu_ms / wall_ms) / (floor_figures.cpu_ms / floor_figures.wall_ms);
            table.add(format("CPU, tool / floor window, from %d s to the end", early_ms / 1000),
                      format("%.2f", steady), format("<= %.2f", floor_ratio_goal),
                      steady <= floor_ratio_goal);
            table.add("CPU, tool / floor window, whole run (first paint included)",
                      format("%.2f", whole));
            table.add("floor window: resident memory at its end",
                      format("%ld KiB", floor_figures.resident_kib));
        }
    }
    table.add("ticks completed / due",
              format("%llu / %llu", (unsigned long long)completed, (unsigned long long)due),
              format("%llu / %llu", (unsigned long long)due, (unsigned long long)due),
              completed == due);
    table.add("ticks failed, skipped",
              format("%llu, %llu", (unsigned long long)failed, (unsigned long long)skipped), "0, 0",
              failed == 0 && skipped == 0);
    table.add("messages shown", format("%d", messages.count), "0", messages.count == 0);
    table.add("tick on a real line (108 bytes)", format("%.1f ms", line_tick_ms));
    table.add("tick as the module emulates it (92 reply bytes)",
              format("%.1f ms", emulated_tick_ms));
    table.add("plain reader's ticks (other module, same time)",
              format("%zu / %llu", plain_ticks.size(), (unsigned long long)due), "all",
              plain_ticks.size() == due);
    table.add("plain reader: median tick", format("%.1f ms", median(plain_ticks)));
    table.add("plain reader: longest tick = wire + turnaround", format("%.1f ms", plain_longest));
    table.add("module turnaround, longest", format("%.1f ms", plain_longest - emulated_tick_ms));
    table.add("median tick", format("%.1f ms", median(ticks)));
    table.add("longest tick", format("%.1f ms", longest), format("<= %.1f ms", allowed),
              !plain_ticks.empty() && longest <= allowed);
    table.add("tool's own time in a tick: median", format("%.2f ms", median(own_ms)));
    table.add("tool's own time in a tick: longest", format("%.2f ms", percentile(own_ms, 1.0)));
    table.add(format("resident memory at %d s", early_ms / 1000), format("%ld KiB", rss_early));
    table.add(format("resident memory at %d s", seconds), format("%ld KiB", rss_end));
    table.add(format("heap in use at %d s", early_ms / 1000), format("%zu bytes", heap_early));
    table.add(format("heap in use at %d s", seconds), format("%zu bytes", heap_end));
    // With the trend or the monitor open the points or rows they keep add to
    // the memory: no goal.
    const bool judged = !halves && rss_growth.enough;
    table.add(format("resident memory, %.0f s windows", window_s), growth_text(rss_growth, "KiB"),
              judged ? "no lasting growth" : "-",
              judged ? std::optional<bool>(!rss_growth.grows) : std::nullopt);
    table.add(format("heap in use, %.0f s windows", window_s), growth_text(heap_growth, "B"),
              judged ? "no lasting growth" : "-",
              judged ? std::optional<bool>(!heap_growth.grows) : std::nullopt);
    table.add(format("resident memory changes after %d s", early_ms / 1000),
              steps.empty() ? "none" : steps);
    table.add("window's own poll timer stayed stopped",
              window.Sample_Timer.isActive() ? "no" : "yes", "yes",
              !window.Sample_Timer.isActive());
    table.add("load average (1, 5, 15 min) at start / end", load_at_start + " / " + load_average());
    table.print();
    return table.all_met() ? 0 : 1;
}
