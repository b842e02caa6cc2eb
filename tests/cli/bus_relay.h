#pragma once
// Two or more virtual modules behind one line, as on a shared bus: a
// pseudo-terminal whose slave side is the line the tool opens; every byte the
// tool sends goes to each module, and every reply comes back on the line.
// Replies that two modules send at once arrive mixed, as they would on a bus.
// The relay keeps what the modules put on the line, with the time it went.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

class BusRelay {
public:
    explicit BusRelay(const std::vector<QString>& module_devices)
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        make_raw(master_);
        // Held open so that the line keeps existing while the tool reopens it.
        keep_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        make_raw(keep_);
        for (const QString& device : module_devices) {
            const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error("cannot open a module");
            make_raw(fd);
            modules_.push_back(fd);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~BusRelay()
    {
        stop_ = true;
        thread_.join();
        for (int fd : modules_)
            ::close(fd);
        ::close(keep_);
        ::close(master_);
    }
    BusRelay(const BusRelay&) = delete;
    BusRelay& operator=(const BusRelay&) = delete;

    // The line to give the tool.
    QString device_path() const { return path_; }

    // What the modules put on the line, in chunks as they came, each with
    // the wall-clock time it was written to the line.
    struct Chunk {
        std::chrono::system_clock::time_point at;
        QByteArray bytes;
    };
    std::vector<Chunk> replies() const
    {
        std::lock_guard lock(mutex_);
        return replies_;
    }
    void clear_replies()
    {
        std::lock_guard lock(mutex_);
        replies_.clear();
    }

private:
    static void make_raw(int fd)
    {
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }

    void run()
    {
        std::vector<pollfd> fds;
        fds.push_back({master_, POLLIN, 0});
        for (int fd : modules_)
            fds.push_back({fd, POLLIN, 0});
        char buffer[512];
        while (!stop_) {
            if (::poll(fds.data(), nfds_t(fds.size()), 20) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                if (i == 0) {
                    for (int fd : modules_)
                        (void)!::write(fd, buffer, size_t(n));
                } else {
                    (void)!::write(master_, buffer, size_t(n));
                    std::lock_guard lock(mutex_);
                    replies_.push_back({std::chrono::system_clock::now(), QByteArray(buffer, n)});
                }
            }
        }
    }

    int master_ = -1;
    int keep_ = -1;
    QString path_;
    std::vector<int> modules_;
    mutable std::mutex mutex_;
    std::vector<Chunk> replies_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
