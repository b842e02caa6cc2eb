// Why a port does not open, told in the system's words: a port that another
// program holds stays "held" (and listed), while a device this user may not
// open, a stale lock of another user's run, a file that is no serial device
// and a path with nothing behind it each say so, on one line of standard
// error during the scan.

#include "link/com1.h"
#include "link/port_status.h"
#include "sim/virtual_module.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qrw;
using sim::VirtualModule;

Q_DECLARE_METATYPE(qrw::PortState)
Q_DECLARE_METATYPE(qrw::ComError)

namespace {

PortMap map_of(std::initializer_list<std::pair<int, QString>> entries)
{
    PortMap map;
    for (const auto& [com, device] : entries)
        map.set_device(com, device);
    return map;
}

// The lock file the serial port takes for a pseudo-terminal /dev/pts/N.
QString lock_of(const QString& pts)
{
    return QStringLiteral("/var/lock/LCK..") + pts.mid(5).replace(QLatin1Char('/'), '_');
}

// A lock file as the serial port writes it: process, program, host.
void write_lock(const QString& lock, qint64 pid, const QString& program)
{
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(
        QStringLiteral("%1\n%2\n%3\n").arg(pid).arg(program, QSysInfo::machineHostName()).toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

// A lock file as a finished run leaves it: the number of a process that has
// ended, written by this (root) user.
void leave_stale_lock(const QString& lock)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted());
    const qint64 pid = ended.processId();
    QVERIFY(ended.waitForFinished());
    write_lock(lock, pid, QStringLiteral("qrw418"));
}

struct LockCleanup {
    QStringList files;
    ~LockCleanup()
    {
        for (const QString& f : files)
            QFile::remove(f);
    }
};

} // namespace

class PortStatusTest : public QObject {
    Q_OBJECT

private slots:
    // Probed as this (root) user: what each kind of map entry is, the code
    // its open gives, and the line the scan prints for it.
    // Start-up tries every mapped number. One with nothing behind it fails
    // as any absent device does, without the serial port's lock file being
    // created, written to disk and removed for it.
    void an_absent_device_fails_without_taking_a_lock()
    {
        const QString device = QStringLiteral("/dev/qrw418-absent");
        const int watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch_fd >= 0);
        const auto close_watch = qScopeGuard([&] { ::close(watch_fd); });
        QVERIFY(::inotify_add_watch(watch_fd, "/var/lock", IN_CREATE | IN_DELETE) >= 0);

        Com1 com1(map_of({{4, device}}));
        QCOMPARE(com1.set_comm_port(4), ComError::None);
        QCOMPARE(com1.open(), ComError::InvalidPortNumber);
        QCOMPARE(com1.last_open_status().state, PortState::Missing);

        // The events of the open are queued by now; other programs' locks
        // may come and go meanwhile, so only this device's name counts.
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = ::read(watch_fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0)
                QVERIFY2(QString::fromLocal8Bit(event->name) != lock_of(device).mid(10),
                         event->name);
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }

    void a_port_tells_why_it_does_not_open_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<PortState>("state");
        QTest::addColumn<ComError>("code");
        QTest::addColumn<QString>("line"); // %1 stands for the device

        QTest::newRow("free pseudo-terminal") << "free" << PortState::Free << ComError::None << "";
        QTest::newRow("held by another port")
            << "held" << PortState::Held << ComError::PortAlreadyOpen
            << QStringLiteral("COM4 (%1): held by another program (locked by process ");
        QTest::newRow("locked for longer than half a minute")
            << "old lock" << PortState::Held << ComError::PortAlreadyOpen
            << QStringLiteral("COM4 (%1): held by another program (locked by process ");
        QTest::newRow("stale lock of a finished run")
            << "stale" << PortState::Free << ComError::None << "";
        QTest::newRow("link with a name too long for a lock file")
            << "long link" << PortState::Free << ComError::None << "";
        QTest::newRow("regular file")
            << "/etc/passwd" << PortState::NotSerial << ComError::DeviceUnavailable
            << "COM4 (%1): not a serial device (not a character device)";
        QTest::newRow("character device that is no terminal")
            << "/dev/zero" << PortState::NotSerial << ComError::DeviceUnavailable
            << "COM4 (%1): not a serial device (inappropriate ioctl for device)";
        QTest::newRow("nothing behind the path")
            << "/dev/qrw418-absent" << PortState::Missing << ComError::InvalidPortNumber
            << "COM4 (%1): no such file or directory";
    }
    void a_port_tells_why_it_does_not_open()
    {
        QFETCH(QString, kind);
        QFETCH(PortState, state);
        QFETCH(ComError, code);
        QFETCH(QString, line);

        VirtualModule vm;
        QString device = kind.startsWith('/') ? kind : vm.device_path();
        QSerialPort holder(vm.device_path());
        LockCleanup cleanup;
        QTemporaryDir dir;
        if (kind == "held")
            QVERIFY(holder.open(QIODevice::ReadWrite));
        QProcess sleeper;
        if (kind == "old lock") {
            // A program that took the port's lock a while ago and still runs.
            sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(sleeper.waitForStarted());
            cleanup.files << lock_of(device);
            write_lock(lock_of(device), sleeper.processId(), QStringLiteral("sleep"));
            QFile lock(lock_of(device));
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-40),
                                     QFileDevice::FileModificationTime));
        }
        if (kind == "stale") {
            cleanup.files << lock_of(device);
            leave_stale_lock(lock_of(device));
        }
        if (kind == "long link") {
            // Each part of the path is short; the lock file named after all
            // of it would not be.
            QString path = dir.path();
            for (int i = 0; i < 4; ++i) {
                path += QLatin1Char('/') + QString(60, QLatin1Char('d'));
                QVERIFY(QDir().mkpath(path));
            }
            path += QStringLiteral("/usb-adapter-if00-port0");
            QVERIFY(QFile::link(device, path));
            device = path;
        }

        const PortMap map = map_of({{4, device}});
        const PortStatus status = probe_port_status(map, 4);
        QCOMPARE(status.com, 4);
        QCOMPARE(status.device, device);
        QCOMPARE(status.state, state);
        const QString expected = line.isEmpty() ? line : line.arg(device);
        if (state == PortState::Held)
            QVERIFY2(port_failure_line(status).startsWith(expected),
                     qPrintable(port_failure_line(status)));
        else
            QCOMPARE(port_failure_line(status), expected);

        Com1 port(map);
        QCOMPARE(port.set_comm_port(4), ComError::None);
        QCOMPARE(port.open(), code);
        QCOMPARE(port.last_open_status().state, state);
        if (kind == "old lock") {
            QVERIFY(QFile::exists(lock_of(device)));
            sleeper.kill();
            sleeper.waitForFinished();
        }
    }

    // The scan run as a user outside the "dialout" group and without any
    // privilege: one line for each port it does not list, a held port listed
    // and said to be held, a free one listed without a word.
    void an_unprivileged_scan_says_why_each_port_fails()
    {
        if (geteuid() != 0)
            QSKIP("needs root to run the scan as another user");
        VirtualModule denied, free_port, stale, held;
        // A terminal number just handed out may still name the lock file of
        // an earlier holder that ended without removing it; the terminal is
        // this test's now, and such a lock would make a free port stale.
        for (VirtualModule* vm : {&denied, &free_port, &stale, &held})
            QFile::remove(lock_of(vm->device_path()));
        for (VirtualModule* vm : {&free_port, &stale, &held})
            QCOMPARE(::chmod(QFile::encodeName(vm->device_path()).constData(), 0666), 0);
        LockCleanup cleanup;
        cleanup.files << lock_of(stale.device_path());
        leave_stale_lock(lock_of(stale.device_path()));
        QSerialPort holder(held.device_path());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        const QString ports = QStringLiteral("COM1=%1;COM2=%2;COM3=%3;COM4=/etc/passwd;"
                                             "COM5=/dev/qrw418-absent;COM6=%4")
                                  .arg(denied.device_path(), free_port.device_path(),
                                       stale.device_path(), held.device_path());
        QProcess scan;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QRW418_PORTS"), ports);
        env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
        scan.setProcessEnvironment(env);
        scan.start(QStringLiteral("setpriv"),
                   {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                    QStringLiteral(PORT_SCAN_PROBE)});
        QVERIFY(scan.waitForFinished(30000));
        const QString err = QString::fromUtf8(scan.readAllStandardError());
        QCOMPARE(scan.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()), QStringLiteral("COM2\nCOM6\n"));

        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("COM1 (%1): permission denied; on Linux add your user "
                                          "to the \"dialout\" group")
                               .arg(denied.device_path()));
        const QString lock = lock_of(stale.device_path());
        QCOMPARE(lines[1], QStringLiteral("COM3 (%1): stale lock file %2 of another user: "
                                          "operation not permitted; remove %2 as its owner or as "
                                          "root")
                               .arg(stale.device_path(), lock));
        QCOMPARE(lines[2], QStringLiteral("COM4 (/etc/passwd): not a serial device (not a "
                                          "character device)"));
        QCOMPARE(lines[3], QStringLiteral("COM5 (/dev/qrw418-absent): no such file or directory"));
        QVERIFY2(
            lines[4].startsWith(
                QStringLiteral("COM6 (%1): held by another program (").arg(held.device_path())),
            qPrintable(lines[4]));
        // The stale lock is still there: it was neither taken nor removed.
        QVERIFY(QFile::exists(lock));
    }

    // The short state names that the command line prints, in both languages.
    void each_state_has_its_name_in_both_languages_data()
    {
        QTest::addColumn<PortState>("state");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("free") << PortState::Free << "free"
                              << "空闲";
        QTest::newRow("held") << PortState::Held << "held"
                              << "被占用";
        QTest::newRow("permission") << PortState::PermissionDenied << "permission denied"
                                    << "无权限";
        QTest::newRow("missing") << PortState::Missing << "missing"
                                 << "不存在";
        QTest::newRow("not serial") << PortState::NotSerial << "not a serial device"
                                    << "不是串口设备";
        QTest::newRow("failed") << PortState::Failed << "failed"
                                << "无法打开";
    }
    void each_state_has_its_name_in_both_languages()
    {
        QFETCH(PortState, state);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QCOMPARE(port_state_name(state, false), english);
        QCOMPARE(port_state_name(state, true), chinese);
    }
};

QTEST_MAIN(PortStatusTest)
#include "tst_port_status.moc"
