// bench_startup: time from starting the real qrw418 program (offscreen, as a
// child process) to its first poll request on the wire. Sixteen COM numbers
// are mapped: thirteen to devices that do not exist and three to virtual
// modules that this benchmark runs itself and watches. Five rounds (or
// --rounds N); prints each round, the median and the longest.
//
//   bench_startup [--rounds N]

#include "bench/bench_kit.h"
#include "link/frames.h"
#include "monitor/register_map.h"
#include "sim/virtual_module.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

using namespace qrw::bench;
using namespace std::chrono_literals;

constexpr double goal_ms = 1000.0;
constexpr auto give_up = 10s;
// The COM numbers behind which a module answers; every other number of 1..16
// names a device that does not exist. Start-up opens the last one that opens.
constexpr int module_ports[] = {4, 9, 13};

struct Round {
    double first_request_ms = -1; // -1: no request in time
    int com = 0;                  // where the first request went
    QByteArray frame;
};

pid_t spawn_tool(const std::string& program, const std::string& ports)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("QRW418_PORTS=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env_text.push_back(entry);
    }
    env_text.push_back("QT_QPA_PLATFORM=offscreen");
    env_text.push_back("QRW418_PORTS=" + ports);
    std::vector<char*> env;
    for (auto& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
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

Round run_round(const std::string& program, const std::string& ports,
                std::vector<std::pair<int, std::unique_ptr<qrw::sim::VirtualModule>>>& modules)
{
    for (auto& [com, module] : modules)
        module->clear_received();
    Round round;
    const auto start = Clock::now();
    const pid_t pid = spawn_tool(program, ports);
    while (round.com == 0 && Clock::now() - start < give_up) {
        for (auto& [com, module] : modules) {
            if (module->wait_for_frames(1, 1ms)) {
                round.first_request_ms = ms_between(start, Clock::now());
                round.com = com;
                round.frame = module->received_frames().front();
                break;
            }
        }
    }
    stop_tool(pid);
    return round;
}

void usage()
{
    std::fprintf(stderr, "usage: bench_startup [--rounds N]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            usage();
    }
    if (rounds < 1)
        usage();

    std::vector<std::pair<int, std::unique_ptr<qrw::sim::VirtualModule>>> modules;
    std::string ports;
    for (int com = 1; com <= 16; ++com) {
        std::string device;
        if (std::find(std::begin(module_ports), std::end(module_ports), com) !=
            std::end(module_ports)) {
            modules.emplace_back(com, std::make_unique<qrw::sim::VirtualModule>());
            device = modules.back().second->device_path().toStdString();
        } else {
            device = format("/dev/qrw418-absent-%d", com);
            if (QFileInfo::exists(QString::fromStdString(device))) {
                std::fprintf(stderr, "bench_startup: %s exists\n", device.c_str());
                return 1;
            }
        }
        ports += format("%sCOM%d=%s", ports.empty() ? "" : ";", com, device.c_str());
    }
    std::printf("bench_startup: %d rounds of %s\n  QRW418_PORTS=%s\n", rounds, QRW418_PATH,
                ports.c_str());

    const QByteArray poll_request = *qrw::frame::request(
        1, qrw::frame::read_holding_registers, qrw::first_read_start, qrw::first_read_count);
    const int polled_com = module_ports[std::size(module_ports) - 1];
    std::vector<double> times;
    bool every_poll_right = true;
    for (int i = 0; i < rounds; ++i) {
        const Round round = run_round(QRW418_PATH, ports, modules);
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
    FigureTable table(format("Start-up to the first poll request, %d rounds, 16 ports mapped "
                             "(3 modules, 13 absent)",
                             rounds));
    table.add(format("first request is the poll read, at COM%d", polled_com),
              every_poll_right ? "yes" : "no", "yes", every_poll_right);
    table.add("median", format("%.1f ms", mid), format("< %.0f ms", goal_ms), mid < goal_ms);
    table.add("longest", format("%.1f ms", longest), format("< %.0f ms", goal_ms),
              longest < goal_ms);
    table.add("median less the poll's first 500 ms interval", format("%.1f ms", mid - 500.0));
    table.print();
    return table.all_met() ? 0 : 1;
}
