#include "app/stop_requests.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <QMetaObject>
#include <atomic>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qrw {

#if defined(Q_OS_WIN)

namespace {

// The console calls its control handler on a thread of its own; the request
// crosses to the event loop as a queued call.
std::atomic<StopRequests*> current{nullptr};

BOOL WINAPI on_console_control(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE; // closing the console or logging off: the system's own handling
    StopRequests* const target = current.load();
    if (!target)
        return FALSE;
    QMetaObject::invokeMethod(target, &StopRequests::requested, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

StopRequests::StopRequests(QObject* parent) : QObject(parent)
{
    current.store(this);
    catching_ = SetConsoleCtrlHandler(on_console_control, TRUE) != 0;
}

StopRequests::~StopRequests()
{
    if (catching_)
        SetConsoleCtrlHandler(on_console_control, FALSE);
    current.store(nullptr);
}

#elif defined(Q_OS_UNIX)

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may do next to nothing: it writes one byte into a socket
// pair, and a notifier on the other end hands the request to the event loop.
int stop_pair[2] = {-1, -1};

void on_stop_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stop_pair[1], &byte, 1);
}

bool ignored(int signal)
{
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The signals caught, so that only those are given back their default.
sigset_t caught;

bool install_stop_signals()
{
    if (stop_pair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, stop_pair) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigemptyset(&caught);
    for (const int signal : stop_signals) {
        if (ignored(signal))
            continue;
        if (::sigaction(signal, &action, nullptr) != 0)
            return false;
        sigaddset(&caught, signal);
    }
    return true;
}

} // namespace

StopRequests::StopRequests(QObject* parent) : QObject(parent)
{
    catching_ = install_stop_signals();
    if (stop_pair[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(stop_pair[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(stop_pair[0], &byte, 1);
        emit requested();
    });
}

// Once nobody listens, a request ends the program again as it would have
// without this object.
StopRequests::~StopRequests()
{
    for (const int signal : stop_signals)
        if (sigismember(&caught, signal) == 1)
            std::signal(signal, SIG_DFL);
}

#endif

} // namespace qrw
