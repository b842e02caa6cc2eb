// Preloaded (LD_PRELOAD) into a program whose start-up bench_startup times,
// the tool and the floor window alike. When the program's first top-level
// window is exposed, and the events of that moment (its first paint) have
// been handled, it writes one line to the descriptor named by
// QRW_BENCH_SHOWN_FD:
//
//   shown MONOTONIC_NS VMRSS_KIB CPU_US
//
// the time on the monotonic clock, the resident size and the CPU time the
// process has used (all its threads, user and system) then. The program
// itself is not changed; without QRW_BENCH_SHOWN_FD the probe does nothing.
// With QRW_BENCH_SHOWN_EXIT=1 as well, the process ends right after the line,
// so that a profiler run under it (callgrind) counts the start-up alone.

#include "bench/bench_kit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

using qrw::bench::resident_kib;

class ShownProbe : public QObject {
public:
    explicit ShownProbe(int fd) : fd_(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!noticed_ && event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isTopLevel() && window->isExposed()) {
                noticed_ = true;
                // Queued: it runs once the expose, and the paint it brings,
                // are done.
                QMetaObject::invokeMethod(this, &ShownProbe::report, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void report()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        timespec cpu{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        char line[128];
        const int n =
            std::snprintf(line, sizeof line, "shown %lld %ld %lld\n",
                          (long long)now.tv_sec * 1'000'000'000LL + now.tv_nsec, resident_kib(),
                          (long long)cpu.tv_sec * 1'000'000LL + cpu.tv_nsec / 1000);
        if (n > 0) {
            [[maybe_unused]] const auto written = ::write(fd_, line, std::size_t(n));
        }
        ::close(fd_);
        if (qEnvironmentVariableIntValue("QRW_BENCH_SHOWN_EXIT") == 1)
            ::_exit(0);
        QCoreApplication::instance()->removeEventFilter(this);
    }

    int fd_;
    bool noticed_ = false;
};

void install_probe()
{
    const char* text = std::getenv("QRW_BENCH_SHOWN_FD");
    if (!text || !*text)
        return;
    const int fd = std::atoi(text);
    if (fd < 0)
        return;
    auto* probe = new ShownProbe(fd);
    probe->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install_probe)
