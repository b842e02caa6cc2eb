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
        int out[2];
        if (::pipe(out) != 0) {
            std::perror("bench: floor pipe");
            std::exit(1);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<std::string> args{program,
                                      "--seconds",
                                      std::to_string(seconds),
                                      "--interval-ms",
                                      std::to_string(interval_ms),
                                      "--replies-ms",
                                      format("%d,%d", first_reply_ms, second_reply_ms),
                                      "--early-ms",
                                      std::to_string(early_ms)};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            std::fprintf(stderr, "bench: cannot start %s: %s\n", program.c_str(),
                         std::strerror(spawned));
            std::exit(1);
        }
        out_ = out[0];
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
