// bench_startup: time from starting the real qrw418 program (offscreen, as a
// child process) to its window shown and to its first poll request on the
// wire. Sixteen COM numbers are mapped: thirteen to devices that do not exist
// and three to virtual modules that this benchmark runs itself and watches.
// Each round also starts the floor window (bench_poll_floor: the main window's
// size and fonts, Qt alone) to its window shown, and the tool's time and
// resident size at that moment count as ratios of the floor's of the same
// round, and so does the CPU time each has used by then (the steadier figure
// on a loaded machine, where the time to the window shown includes waiting
// for a processor). The moment a window is shown (exposed, its first paint
// done) is told by a probe preloaded into both programs
// (libqrw_bench_shown_probe). Each round also starts the tool once more with
// all sixteen numbers mapped to devices that do not exist, so that no port
// opens before its window shows: the difference is what opening the
// modules' ports costs at start-up (the serial port's lock file is written
// and synced to disk for each port opened, and removed again after each
// probe). Five rounds (or --rounds N); prints each round, the medians and the
// longest. --tool and --floor start other builds of the two programs in their
// place (an earlier build, an earlier floor), so that two builds are compared
// in turns at the same load.
//
//   bench_startup [--rounds N] [--tool PROGRAM] [--floor PROGRAM]

#include "bench/bench_kit.h"
#include "link/frames.h"
#include "monitor/register_map.h"
#include "sim/virtual_module.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace qrw::bench;
using namespace std::chrono_literals;

constexpr double goal_ms = 1000.0;
// The tool against the floor window, medians of the rounds' ratios.
constexpr double shown_ratio_goal = 1.2;
constexpr double resident_ratio_goal = 1.2;
constexpr auto give_up = 10s;
// The COM numbers behind which a module answers; every other number of 1..16
// names a device that does not exist. Start-up opens the last one that opens.
constexpr int module_ports[] = {4, 9, 13};

struct Round {
    double first_request_ms = -1; // -1: no request in time
    int com = 0;                  // where the first request went
    QByteArray frame;
};

// A program started with the probe, and when its window was shown.
struct Shown {
    double ms = -1; // exec to window shown; -1: not in time
    long resident_kib = -1;
    double cpu_ms = -1; // CPU time used by then
};

double monotonic_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Reads the probe's line once it is there; false while it is not.
bool take_shown(int fd, double started_ms, Shown& shown)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char line[128] = {};
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    long long ns = 0;
    long kib = -1;
    long long cpu_us = -1;
    if (n > 0 && std::sscanf(line, "shown %lld %ld %lld", &ns, &kib, &cpu_us) == 3) {
        shown.ms = double(ns) / 1e6 - started_ms;
        shown.resident_kib = kib;
        shown.cpu_ms = double(cpu_us) / 1e3;
    }
    return true; // a line, or the probe's end without one
}

// Starts `program` offscreen with the probe preloaded; `shown_fd` receives the
// read end of the probe's pipe.
pid_t spawn_probed(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& ports, int& shown_fd)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        std::perror("bench_startup: pipe");
        std::exit(1);
    }
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QRW418_PORTS=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("QRW_BENCH_SHOWN_FD=", 0) != 0)
            env_text.push_back(entry);
    }
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    if (!ports.empty())
        env_text.push_back("QRW418_PORTS=" + ports);
    env_text.push_back(std::string("LD_PRELOAD=") + QRW_SHOWN_PROBE_PATH);
    env_text.push_back(format("QRW_BENCH_SHOWN_FD=%d", pipe_fds[1]));
    std::vector<char*> env;
    for (auto& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    shown_fd = pipe_fds[0];
    if (spawned != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s: %s\n", program.c_str(),
                     std::strerror(spawned));
        std::exit(1);
    }
    return pid;
}

void stop_tool(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// Where the serial port library keeps its lock files (the first of its
// folders that can be written) and what holds that folder: on tmpfs, as
// Debian mounts /run/lock, a lock file costs no disk; on a disk each port
// opened waits for the file to be synced, and its removal for the journal.
std::string lock_folder()
{
    for (const char* folder :
         {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"}) {
        if (::access(folder, W_OK) != 0)
            continue;
        struct statfs fs {};
        if (::statfs(folder, &fs) != 0)
            return format("%s (file system unknown)", folder);
        constexpr long tmpfs_magic = 0x01021994;
        constexpr long ext4_magic = 0xEF53;
        const char* kind = fs.f_type == tmpfs_magic  ? "tmpfs"
                           : fs.f_type == ext4_magic ? "ext4, a disk"
                                                     : "a disk or other, not tmpfs";
        return format("%s (%s)", folder, kind);
    }
    return "none that can be written";
}

Round run_round(const std::string& program, const std::string& ports,
                std::vector<std::pair<int, std::unique_ptr<qrw::sim::VirtualModule>>>& modules,
                Shown& shown)
{
    for (auto& [com, module] : modules)
        module->clear_received();
    Round round;
    int shown_fd = -1;
    const double started_ms = monotonic_ms();
    const auto start = Clock::now();
    const pid_t pid = spawn_probed(program, {}, ports, shown_fd);
    bool shown_seen = false;
    while ((round.com == 0 || !shown_seen) && Clock::now() - start < give_up) {
        if (!shown_seen)
            shown_seen = take_shown(shown_fd, started_ms, shown);
        for (auto& [com, module] : modules) {
            if (round.com == 0 && module->wait_for_frames(1, 1ms)) {
                round.first_request_ms = ms_between(start, Clock::now());
                round.com = com;
                round.frame = module->received_frames().front();
                break;
            }
        }
    }
    ::close(shown_fd);
    stop_tool(pid);
    return round;
}

// A program started with the probe to its window shown; `ports` empty leaves
// QRW418_PORTS out.
Shown run_to_shown(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& ports)
{
    Shown shown;
    int shown_fd = -1;
    const double started_ms = monotonic_ms();
    const auto start = Clock::now();
    const pid_t pid = spawn_probed(program, arguments, ports, shown_fd);
    while (!take_shown(shown_fd, started_ms, shown) && Clock::now() - start < give_up)
        ::usleep(1000);
    ::close(shown_fd);
    stop_tool(pid);
    return shown;
}

void usage()
{
    std::fprintf(stderr, "usage: bench_startup [--rounds N] [--tool PROGRAM] [--floor PROGRAM]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    std::string tool = QRW418_PATH;
    std::string floor_window = QRW418_FLOOR_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--tool" && i + 1 < argc)
            tool = argv[++i];
        else if (arg == "--floor" && i + 1 < argc)
            floor_window = argv[++i];
        else
            usage();
    }
    if (rounds < 1)
        usage();

    const std::string load_at_start = load_average();
    std::vector<std::pair<int, std::unique_ptr<qrw::sim::VirtualModule>>> modules;
    std::string ports;
    std::string absent_ports;
    for (int com = 1; com <= 16; ++com) {
        const std::string absent = format("/dev/qrw418-absent-%d", com);
        if (QFileInfo::exists(QString::fromStdString(absent))) {
            std::fprintf(stderr, "bench_startup: %s exists\n", absent.c_str());
            return 1;
        }
        absent_ports += format("%sCOM%d=%s", absent_ports.empty() ? "" : ";", com, absent.c_str());
        std::string device = absent;
        if (std::find(std::begin(module_ports), std::end(module_ports), com) !=
            std::end(module_ports)) {
            modules.emplace_back(com, std::make_unique<qrw::sim::VirtualModule>());
            device = modules.back().second->device_path().toStdString();
        }
        ports += format("%sCOM%d=%s", ports.empty() ? "" : ";", com, device.c_str());
    }
    std::printf("bench_startup: %d rounds of %s against %s\n  QRW418_PORTS=%s\n", rounds,
                tool.c_str(), floor_window.c_str(), ports.c_str());

    const QByteArray poll_request = *qrw::frame::request(
        1, qrw::frame::read_holding_registers, qrw::first_read_start, qrw::first_read_count);
    const int polled_com = module_ports[std::size(module_ports) - 1];
    std::vector<double> times;
    std::vector<double> tool_shown, floor_shown, shown_ratios, resident_ratios;
    std::vector<double> bare_shown, bare_ratios, bare_cpu_ratios;
    std::vector<double> tool_cpu, floor_cpu, cpu_ratios;
    std::vector<double> tool_resident, floor_resident;
    bool every_poll_right = true;
    bool every_window_shown = true;
    for (int i = 0; i < rounds; ++i) {
        // The floor and the tool take turns, so that both see the same load
        // on the machine.
        const Shown floor = run_to_shown(floor_window, {"--seconds", "0"}, {});
        Shown shown;
        const Round round = run_round(tool, ports, modules, shown);
        // The same tool with every number mapped to a device that is not
        // there: no port opens, so what the opening of the modules' ports
        // costs before the window shows is told apart from the rest.
        const Shown bare = run_to_shown(tool, {}, absent_ports);
        if (bare.ms > 0 && floor.ms > 0) {
            bare_ratios.push_back(bare.ms / floor.ms);
            bare_cpu_ratios.push_back(bare.cpu_ms / floor.cpu_ms);
            bare_shown.push_back(bare.ms);
        }
        every_window_shown = every_window_shown && shown.ms > 0 && floor.ms > 0;
        if (shown.ms > 0 && floor.ms > 0) {
            tool_shown.push_back(shown.ms);
            floor_shown.push_back(floor.ms);
            shown_ratios.push_back(shown.ms / floor.ms);
            tool_resident.push_back(double(shown.resident_kib));
            floor_resident.push_back(double(floor.resident_kib));
            resident_ratios.push_back(double(shown.resident_kib) / double(floor.resident_kib));
            tool_cpu.push_back(shown.cpu_ms);
            floor_cpu.push_back(floor.cpu_ms);
            cpu_ratios.push_back(shown.cpu_ms / floor.cpu_ms);
            std::printf("  round %d: window shown %7.1f ms (CPU %5.1f ms), %ld KiB; floor window "
                        "%7.1f ms (CPU %5.1f ms), %ld KiB\n",
                        i + 1, shown.ms, shown.cpu_ms, shown.resident_kib, floor.ms, floor.cpu_ms,
                        floor.resident_kib);
        } else {
            std::printf("  round %d: window shown: no report (tool %.1f ms, floor %.1f ms)\n",
                        i + 1, shown.ms, floor.ms);
        }
        const bool right = round.com == polled_com && round.frame == poll_request;
        every_poll_right = every_poll_right && right;
        if (round.com == 0) {
            std::printf("  round %d: no request within %lld s\n", i + 1,
                        (long long)std::chrono::seconds(give_up).count());
            times.push_back(1e9);
            continue;
        }
        std::printf("  round %d: %7.1f ms  COM%d  %s\n", i + 1, round.first_request_ms, round.com,
                    round.frame.toHex(' ').toUpper().constData());
        times.push_back(round.first_request_ms);
    }

    const double mid = median(times);
    const double longest = percentile(times, 1.0);
    FigureTable table(format("Start-up to the window shown and the first poll request, %d "
                             "rounds, 16 ports mapped "
                             "(3 modules, 13 absent)",
                             rounds));
    table.add(format("first request is the poll read, at COM%d", polled_com),
              every_poll_right ? "yes" : "no", "yes", every_poll_right);
    table.add("first poll request: median", format("%.1f ms", mid), format("< %.0f ms", goal_ms),
              mid < goal_ms);
    table.add("first poll request: longest", format("%.1f ms", longest),
              format("< %.0f ms", goal_ms), longest < goal_ms);
    table.add("median less the poll's first 500 ms interval", format("%.1f ms", mid - 500.0));
    table.add("every round's window shown, tool and floor", every_window_shown ? "yes" : "no",
              "yes", every_window_shown);
    // A ratio of the tool's figure to the floor window's: the median of the
    // rounds' ratios with their range, against its goal.
    auto add_ratio = [&table](const char* figure, const std::vector<double>& ratios, double goal) {
        const double ratio = median(ratios);
        table.add(
            format("%s, tool / floor: median of the rounds' ratios", figure),
            format("%.2f (%.2f .. %.2f)", ratio, percentile(ratios, 0.0), percentile(ratios, 1.0)),
            format("<= %.2f", goal), ratio <= goal);
    };
    if (!shown_ratios.empty()) {
        table.add("exec to window shown: median, tool / floor window",
                  format("%.1f ms / %.1f ms", median(tool_shown), median(floor_shown)));
        add_ratio("exec to window shown", shown_ratios, shown_ratio_goal);
        table.add("CPU time up to the window shown: median, tool / floor window",
                  format("%.1f ms / %.1f ms", median(tool_cpu), median(floor_cpu)));
        // Shown beside the goal's figure, not judged: the goal is the time.
        table.add("CPU time up to the window shown, tool / floor: median of the rounds' ratios",
                  format("%.2f (%.2f .. %.2f)", median(cpu_ratios), percentile(cpu_ratios, 0.0),
                         percentile(cpu_ratios, 1.0)));
        table.add("resident memory when shown: median, tool / floor window",
                  format("%.0f KiB / %.0f KiB", median(tool_resident), median(floor_resident)));
        add_ratio("resident memory when shown", resident_ratios, resident_ratio_goal);
    }
    if (!bare_ratios.empty()) {
        // Not judged: the goal is the tool's start-up with its ports.
        table.add("no port to open (16 absent): exec to window shown, median",
                  format("%.1f ms", median(bare_shown)));
        table.add("no port to open: exec to window shown, tool / floor: median of the rounds' "
                  "ratios",
                  format("%.2f (%.2f .. %.2f)", median(bare_ratios), percentile(bare_ratios, 0.0),
                         percentile(bare_ratios, 1.0)));
        table.add("no port to open: CPU time up to the window shown, tool / floor: median of the "
                  "rounds' ratios",
                  format("%.2f (%.2f .. %.2f)", median(bare_cpu_ratios),
                         percentile(bare_cpu_ratios, 0.0), percentile(bare_cpu_ratios, 1.0)));
    }
    table.add("folder of the ports' lock files", lock_folder());
    table.add("load average (1, 5, 15 min) at start / end", load_at_start + " / " + load_average());
    table.print();
    return table.all_met() ? 0 : 1;
}
