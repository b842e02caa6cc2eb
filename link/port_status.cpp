#include "link/port_status.h"

#include "common/texts.h"
#include "link/com1.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qrw {

namespace {

#ifdef Q_OS_UNIX

// The system's words for an error number, starting in lower case as they
// read inside a sentence ("permission denied").
QString system_words(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

const QString dialout_advice = QStringLiteral("on Linux add your user to the \"dialout\" group");

// The lock file that the serial port takes for `device`: "LCK.." and the
// device's name below /dev with '/' made '_', in the first lock directory
// that holds it already or that can be written.
QString lock_file_of(const QString& device)
{
    static const QStringList directories = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    for (const QString& directory : directories) {
        const QFileInfo info(directory);
        if (info.isReadable() && (QFile::exists(directory + name) || info.isWritable()))
            return directory + name;
    }
    return {};
}

struct LockOwner {
    qint64 pid = 0;
    QString program;
};

// The owner written in a lock file: the process number on its first line,
// in the text form every program uses, and the program's name on the second
// line where there is one. Nothing when the file cannot be read.
std::optional<LockOwner> lock_owner(const QString& lock)
{
    QFile file(lock);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(1024).split('\n');
    LockOwner owner;
    bool ok = false;
    owner.pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok)
        owner.pid = 0;
    owner.program = QString::fromUtf8(lines.value(1).trimmed());
    return owner;
}

// True while the process that wrote the lock runs: it exists, and where the
// lock names its program and the system tells the process's program, they
// agree (a number used again by an unrelated process does not count).
bool owner_alive(const LockOwner& owner)
{
    if (owner.pid <= 0 || (::kill(pid_t(owner.pid), 0) != 0 && errno != EPERM))
        return false;
    if (owner.program.isEmpty())
        return true;
    const QString running =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(owner.pid)).symLinkTarget();
    return running.isEmpty() || QFileInfo(running).fileName() == owner.program;
}

QString held_reason(const LockOwner& owner)
{
    return owner.program.isEmpty()
               ? QStringLiteral("locked by process %1").arg(owner.pid)
               : QStringLiteral("locked by process %1, %2").arg(owner.pid).arg(owner.program);
}

// The device opened; the serial port still failed before it touched it, so
// its lock file stands in the way. Tells a live holder from a lock that this
// user may not take or clear.
void diagnose_lock(PortStatus& status, const QString& opened)
{
    const QString lock = lock_file_of(opened);
    if (lock.isEmpty()) {
        status.state = PortState::PermissionDenied;
        status.reason = QStringLiteral("no lock directory may be written");
        status.advice = QStringLiteral("make /var/lock writable for the user");
        return;
    }
    QLockFile file(lock);
    file.setStaleLockTime(0);
    if (file.tryLock(0)) {
        // Free by now: the holder went away in the meantime.
        file.unlock();
        status.state = PortState::Failed;
        status.reason = QStringLiteral("its lock file %1 was taken meanwhile").arg(lock);
        return;
    }
    switch (file.error()) {
    case QLockFile::LockFailedError:
        if (const auto owner = lock_owner(lock); owner && owner_alive(*owner)) {
            status.state = PortState::Held;
            status.reason = held_reason(*owner);
            return;
        }
        // Left by a program that has ended; this user may not remove it.
        status.state = PortState::PermissionDenied;
        status.reason =
            QStringLiteral("stale lock file %1 of another user: %2").arg(lock, system_words(EPERM));
        status.advice = QStringLiteral("remove %1 as its owner or as root").arg(lock);
        return;
    case QLockFile::PermissionError:
        status.state = PortState::PermissionDenied;
        status.reason = QStringLiteral("lock file %1: %2").arg(lock, system_words(EACCES));
        return;
    default:
        break;
    }
    // Anything else comes from creating the lock file (a name too long for
    // it, for one); the system's answer to a plain open of it tells which.
    const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    status.state = PortState::Failed;
    status.reason = QStringLiteral("lock file %1: %2")
                        .arg(lock, error ? system_words(error) : QStringLiteral("cannot be made"));
}

#endif

} // namespace

std::optional<PortStatus> lock_holder(int com, const QString& device)
{
#ifdef Q_OS_UNIX
    const QString lock = lock_file_of(device_to_open(device));
    if (lock.isEmpty())
        return std::nullopt;
    if (const auto owner = lock_owner(lock); owner && owner_alive(*owner))
        return PortStatus{com, device, PortState::Held, held_reason(*owner), {}};
#else
    Q_UNUSED(com);
    Q_UNUSED(device);
#endif
    return std::nullopt;
}

QString device_to_open(const QString& device)
{
#ifdef Q_OS_UNIX
    const QFileInfo info(device);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
#endif
    return device;
}

PortStatus diagnose_open_failure(int com, const QString& device, QSerialPort::SerialPortError error,
                                 const QString& error_text)
{
    PortStatus status{com, device, PortState::Failed, error_text, {}};
    if (device.isEmpty()) {
        status.state = PortState::Missing;
        status.reason = QStringLiteral("no device for this number");
        return status;
    }
#ifdef Q_OS_UNIX
    Q_UNUSED(error);
    const QString opened = device_to_open(device);
    const QByteArray path = QFile::encodeName(opened);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        const int e = errno;
        status.state = e == ENOENT || e == ENOTDIR ? PortState::Missing : PortState::Failed;
        status.reason = system_words(e);
        return status;
    }
    if (!S_ISCHR(info.st_mode)) {
        status.state = PortState::NotSerial;
        status.reason = QStringLiteral("not a character device");
        return status;
    }
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        status.reason = system_words(e);
        switch (e) {
        case EACCES:
        case EPERM:
            status.state = PortState::PermissionDenied;
            status.advice = dialout_advice;
            break;
        case EBUSY: // opened for exclusive use by another program
            status.state = PortState::Held;
            break;
        case ENOENT:
        case ENXIO:
        case ENODEV:
            status.state = PortState::Missing;
            break;
        default:
            status.state = PortState::Failed;
            break;
        }
        return status;
    }
    const bool terminal = ::isatty(fd) != 0;
    const int tty_error = terminal ? 0 : errno;
    ::close(fd);
    if (!terminal) {
        status.state = PortState::NotSerial;
        status.reason = system_words(tty_error);
        return status;
    }
    diagnose_lock(status, opened);
    return status;
#else
    switch (error) {
    case QSerialPort::PermissionError: // Windows refuses a port that another program has
        status.state = PortState::Held;
        break;
    case QSerialPort::DeviceNotFoundError:
        status.state = PortState::Missing;
        break;
    default:
        status.state = PortState::Failed;
        break;
    }
    return status;
#endif
}

PortStatus probe_port_status(const PortMap& map, int com)
{
    Com1 port(map);
    if (port.set_comm_port(com) == ComError::None && port.open() == ComError::None) {
        (void)port.close();
        return {com, map.device(com), PortState::Free, {}, {}};
    }
    return port.last_open_status();
}

QString port_state_name(PortState state, bool chinese)
{
    switch (state) {
    case PortState::Free:
        return ui_text::port_free.in(chinese);
    case PortState::Held:
        return ui_text::port_held.in(chinese);
    case PortState::PermissionDenied:
        return ui_text::port_permission_denied.in(chinese);
    case PortState::Missing:
        return ui_text::port_missing.in(chinese);
    case PortState::NotSerial:
        return ui_text::port_not_serial.in(chinese);
    case PortState::Failed:
        break;
    }
    return ui_text::port_failed.in(chinese);
}

QString port_failure_line(const PortStatus& status)
{
    QString what;
    switch (status.state) {
    case PortState::Free:
        return {};
    case PortState::Held:
        what = QStringLiteral("held by another program");
        break;
    case PortState::NotSerial:
        what = QStringLiteral("not a serial device");
        break;
    case PortState::PermissionDenied:
    case PortState::Missing:
    case PortState::Failed:
        break;
    }
    if (what.isEmpty())
        what = status.reason;
    else if (!status.reason.isEmpty())
        what += QStringLiteral(" (%1)").arg(status.reason);
    if (!status.advice.isEmpty())
        what += QStringLiteral("; ") + status.advice;
    return QStringLiteral("COM%1 (%2): %3").arg(status.com).arg(status.device, what);
}

} // namespace qrw
