#pragma once
// The floor window (bench_poll_floor) run as a child process beside the poll
// benchmark, over the same time and at the same rhythm, and the figures it
// prints at its end.

#include "bench/bench_kit.h"

#include <poll.h>

namespace qrw::bench {

struct FloorFigures {
    double early_cpu_ms = -1; // CPU from shown to the early reading
    double cpu_ms = -1;       // CPU from shown to the end
    double wall_ms = -1;
    int ticks = 0;
    long resident_kib = -1;
    bool complete() const { return early_cpu_ms >= 0 && cpu_ms >= 0 && wall_ms > 0; }
};

class FloorProcess {
public:
    // Starts the floor at once; spawned before any thread of this process starts.
    FloorProcess(const std::string& program, int seconds, int interval_ms, int first_reply_ms,
                 int second_reply_ms, int early_ms)
    {
        std::vector<std::string> args{
            "--seconds",     std::to_string(seconds),
            "--interval-ms", std::to_string(interval_ms),
            "--replies-ms",  format("%d,%d", first_reply_ms, second_reply_ms),
            "--early-ms",    std::to_string(early_ms)};
        out_ = spawn_with_output(program, std::move(args), pid_);
    }
    ~FloorProcess()
    {
        ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FloorProcess(const FloorProcess&) = delete;
    FloorProcess& operator=(const FloorProcess&) = delete;

    // Waits up to `limit` for the floor to print its end line and exit.
    FloorFigures figures(std::chrono::milliseconds limit)
    {
        std::string text;
        const auto deadline = Clock::now() + limit;
        char buffer[256];
        while (Clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&p, 1, int(std::max<long long>(1, left.count()))) <= 0)
                break;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, std::size_t(n));
        }
        FloorFigures f;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            std::sscanf(line.c_str(), "early %lf", &f.early_cpu_ms);
            std::sscanf(line.c_str(), "end %lf %lf %d %ld", &f.cpu_ms, &f.wall_ms, &f.ticks,
                        &f.resident_kib);
            at = end + 1;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return f;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace qrw::bench
