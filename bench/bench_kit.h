#pragma once
// Small helpers shared by the benchmarks: a virtual module run as a child
// process (so that its work is not counted in the benchmark's own CPU time),
// CPU and memory readings of this process, percentiles, and the table of
// figures each benchmark prints.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qrw::bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU time (user + system) this process has used so far, in milliseconds.
inline double process_cpu_ms()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Resident memory of this process (VmRSS) in KiB; -1 when it cannot be read.
// From /proc/self/statm, whose second field is the same count in pages: the
// poll benchmark reads it every second in the process it measures, and the
// kernel makes statm about five times faster than the whole status file.
inline long resident_kib()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    char* end = nullptr;
    (void)std::strtol(text, &end, 10); // total size
    const long pages = std::strtol(end, &end, 10);
    return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The machine's load averages over 1, 5 and 15 minutes, as one text ("1.20
// 0.80 0.50"); "?" when they cannot be read. A figure taken on a busy machine
// is worth less, so each benchmark prints them.
inline std::string load_average()
{
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(loadavg >> one >> five >> fifteen))
        return "?";
    return one + " " + five + " " + fifteen;
}

// The value below which the fraction `q` (0..1) of the samples lie (nearest rank).
inline double percentile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const auto rank = std::size_t(std::ceil(q * double(samples.size())));
    return samples[std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1)];
}

inline double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

// Whether a quantity sampled over a run (resident size, heap in use) keeps
// growing, told apart from noise. The samples after `settle` seconds are cut
// into windows of `window` seconds; each window counts by its median, so that
// a passing peak moves nothing. A least-squares line through the window
// medians gives the rate of growth and its standard error. The quantity grows
// when the rate is positive beyond three standard errors, the rise the line
// fits over the run exceeds the spread inside a window (the noise), and it
// still rises by more than the noise from one window to the next in the last
// third of the run. A rise that stops before then (pages touched for the first
// time, a cache filled once) has settled: it is told, but it is no growth.
struct Growth {
    struct Window {
        double from_s = 0, to_s = 0;
        double median = 0;
        double spread = 0; // highest less lowest sample in the window
    };
    std::vector<Window> windows;
    double per_minute = 0;       // slope of the line through the medians
    double per_minute_error = 0; // its standard error
    double fitted = 0;           // the line's rise from the first window to the last
    double noise = 0;            // median of the windows' spreads
    int last_rise = -1;          // the last window above the one before by more than the noise
    bool enough = false;         // three windows or more
    bool rose = false;           // a significant rise over the run
    bool grows = false;          // ... that goes on into the last third of the windows
};

namespace detail {
// Slope (per second) and its standard error of the least-squares line y = a + b x.
inline std::pair<double, double> fit_slope(const std::vector<double>& x,
                                           const std::vector<double>& y)
{
    const double n = double(x.size());
    if (x.size() < 2)
        return {0.0, 0.0};
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    if (sxx <= 0)
        return {0.0, 0.0};
    const double b = sxy / sxx;
    if (x.size() < 3)
        return {b, 0.0};
    double residuals = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = y[i] - (my + b * (x[i] - mx));
        residuals += r * r;
    }
    return {b, std::sqrt(residuals / (n - 2) / sxx)};
}
} // namespace detail

// `samples` are (seconds since the start, value), in time order.
inline Growth growth_of(const std::vector<std::pair<double, double>>& samples, double settle,
                        double window)
{
    Growth g;
    if (window <= 0)
        return g;
    for (const auto& [at, value] : samples) {
        if (at < settle)
            continue;
        const double from = settle + std::floor((at - settle) / window) * window;
        if (g.windows.empty() || g.windows.back().from_s != from)
            g.windows.push_back({from, from + window, 0, 0});
    }
    // A window cut short by the end of the samples would count a few seconds
    // as much as a whole window: it is left out.
    if (!g.windows.empty() && samples.back().first < g.windows.back().to_s - 1.0)
        g.windows.pop_back();
    std::vector<double> x, y, spreads;
    for (auto& w : g.windows) {
        std::vector<double> in;
        for (const auto& [at, value] : samples)
            if (at >= w.from_s && at < w.to_s)
                in.push_back(value);
        w.median = median(in);
        w.spread = percentile(in, 1.0) - percentile(in, 0.0);
        x.push_back((w.from_s + w.to_s) / 2.0);
        y.push_back(w.median);
        spreads.push_back(w.spread);
    }
    g.enough = g.windows.size() >= 3;
    if (!g.enough)
        return g;
    const auto [slope, error] = detail::fit_slope(x, y);
    g.per_minute = slope * 60.0;
    g.per_minute_error = error * 60.0;
    g.fitted = slope * (x.back() - x.front());
    g.noise = median(spreads);
    for (std::size_t i = 1; i < y.size(); ++i)
        if (y[i] - y[i - 1] > g.noise)
            g.last_rise = int(i);
    g.rose = slope > 0 && slope > 3.0 * error && g.fitted > g.noise;
    g.grows = g.rose && g.last_rise >= 0 && std::size_t(g.last_rise) * 3 >= 2 * y.size();
    return g;
}

// Starts `program` with `arguments` in a child process whose standard output
// is a pipe; returns the pipe's read end and sets `pid`. Ends the benchmark
// with a message when the pipe or the process cannot be made.
inline int spawn_with_output(const std::string& program, std::vector<std::string> arguments,
                             pid_t& pid)
{
    int out[2];
    if (::pipe(out) != 0) {
        std::perror("bench: pipe");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "bench: cannot start %s: %s\n", program.c_str(),
                     std::strerror(spawned));
        std::exit(1);
    }
    return out[0];
}

// A virtual module in its own process (the qrw418-sim tool). The device path
// is the first line the tool prints; the process is stopped with SIGTERM.
class SimProcess {
public:
    explicit SimProcess(const std::string& program, std::vector<std::string> options = {})
    {
        const int out = spawn_with_output(program, std::move(options), pid_);
        char c;
        while (::read(out, &c, 1) == 1 && c != '\n')
            path_ += c;
        ::close(out);
        if (path_.empty())
            fail("qrw418-sim printed no device");
    }
    ~SimProcess()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& device_path() const { return path_; }

private:
    [[noreturn]] static void fail(const char* what)
    {
        std::fprintf(stderr, "bench: %s: %s\n", what, std::strerror(errno));
        std::exit(1);
    }

    pid_t pid_ = -1;
    std::string path_;
};

// The table every benchmark prints: figure, value, goal, met or not.
class FigureTable {
public:
    explicit FigureTable(std::string title) : title_(std::move(title)) {}

    // A figure with a goal; `met` empty for a figure that is only informative.
    void add(std::string figure, std::string value, std::string goal = "-",
             std::optional<bool> met = std::nullopt)
    {
        rows_.push_back({std::move(figure), std::move(value), std::move(goal),
                         met ? (*met ? "met" : "NOT MET") : "-"});
        if (met && !*met)
            all_met_ = false;
    }

    bool all_met() const { return all_met_; }

    void print() const
    {
        std::size_t w[4] = {6, 5, 4, 3};
        for (const auto& r : rows_) {
            w[0] = std::max(w[0], r.figure.size());
            w[1] = std::max(w[1], r.value.size());
            w[2] = std::max(w[2], r.goal.size());
        }
        std::printf("\n%s\n", title_.c_str());
        auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d) {
            std::printf("  %-*s  %*s  %-*s  %s\n", int(w[0]), a.c_str(), int(w[1]), b.c_str(),
                        int(w[2]), c.c_str(), d.c_str());
        };
        line("figure", "value", "goal", "met");
        line(std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), "---");
        for (const auto& r : rows_)
            line(r.figure, r.value, r.goal, r.met);
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string figure, value, goal, met;
    };
    std::string title_;
    std::vector<Row> rows_;
    bool all_met_ = true;
};

// printf into a std::string.
template <typename... Args> std::string format(const char* pattern, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

} // namespace qrw::bench
