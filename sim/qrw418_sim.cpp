// qrw418-sim: runs a virtual QRW418 module on a pseudo-terminal until SIGINT
// or SIGTERM. Prints the device to open as the serial port on stdout.

#include "sim/virtual_module.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Reports an error on stderr with the program name in front; it only prints, so each caller
// returns its own exit code.
void fail(const QString& message)
{
    std::fprintf(stderr, "qrw418-sim: %s\n", qUtf8Printable(message));
}

// Makes link a symbolic link to target. An existing symbolic link is replaced;
// any other existing file is left alone and the call fails.
bool make_link(const QString& link, const QString& target)
{
    const QByteArray path = QFile::encodeName(link);
    struct stat st {};
    // lstat looks at the link itself rather than its target, so a dangling link left by an earlier
    // run still counts as a symbolic link and is replaced.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            fail(
                QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(link));
            return false;
        }
        ::unlink(path.constData());
    }
    if (::symlink(QFile::encodeName(target).constData(), path.constData()) != 0) {
        fail(QStringLiteral("cannot create %1: %2")
                 .arg(link, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

// Removes link if it still points at target.
void remove_link(const QString& link, const QString& target)
{
    // Only a link that still names this device is removed; one repointed elsewhere in the meantime
    // is left in place.
    if (QFileInfo(link).isSymLink() && QFile::symLinkTarget(link) == target)
        QFile::remove(link);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrw418-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRW418_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Virtual QRW418 module on a pseudo-terminal. Prints the device path to "
                       "open as the serial port and answers until interrupted."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption address_option(QStringLiteral("address"),
                                            QStringLiteral("Module address, 1 to 254 (default 1)."),
                                            QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption voltage_option(
        QStringLiteral("true-voltage"),
        QStringLiteral("DC input voltage actually applied, in volts (default 24)."),
        QStringLiteral("V"), QStringLiteral("24"));
    const QCommandLineOption wire_option(
        QStringLiteral("wire-time"),
        QStringLiteral("Delay each reply by its time on a 9600-baud 8N2 line."));
    const QCommandLineOption link_option(
        QStringLiteral("link"),
        QStringLiteral("Also make PATH a symbolic link to the device (removed on exit)."),
        QStringLiteral("PATH"));
    const QCommandLineOption verbose_option(
        QStringLiteral("verbose"), QStringLiteral("Print every frame with a timestamp on stderr."));
    parser.addOptions({address_option, voltage_option, wire_option, link_option, verbose_option});
    // Exits the process by itself for --help, --version and unknown options.
    parser.process(app);

    bool ok = false;
    const int address = parser.value(address_option).toInt(&ok);
    // A value that is not a whole number fails toInt, so "abc" and "1.5" are rejected like 0 or
    // 255; address 0 is the one the module treats as the command address.
    if (!ok || address < 1 || address > 254) {
        fail(QStringLiteral("--address wants a number from 1 to 254"));
        // Exit code 2 marks bad arguments; 1 marks a failure at run time.
        return 2;
    }
    // Any number passes, including zero and negative voltages.
    const double volts = parser.value(voltage_option).toDouble(&ok);
    if (!ok) {
        fail(QStringLiteral("--true-voltage wants a number"));
        return 2;
    }

    // Block the stop signals before the module thread starts, so that it
    // inherits the mask and only the sigwait below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    qrw::sim::ModuleOptions options;
    options.address = std::uint8_t(address);
    options.true_voltage = volts;
    options.wire_time = parser.isSet(wire_option);
    options.verbose = parser.isSet(verbose_option);

    try {
        // Throws std::system_error when no pseudo-terminal can be set up, caught below; leaving
        // the try block destroys the module, which stops its thread and closes the terminal, also
        // on the early return after a failed link.
        qrw::sim::VirtualModule module(options);
        const QString device = module.device_path();
        const QString link = parser.value(link_option);
        if (!link.isEmpty() && !make_link(link, device))
            return 1;

        // The flush matters when stdout is a pipe: the reader gets the path at once instead of
        // when the buffer fills.
        std::printf("%s\n", qUtf8Printable(device));
        std::fflush(stdout);

        int signal = 0;
        // Blocks until SIGINT or SIGTERM arrives; which of them arrived is not used.
        sigwait(&stop_signals, &signal);

        // The link goes before the module, while the device path it is compared with is still the
        // module's.
        if (!link.isEmpty())
            remove_link(link, device);
    } catch (const std::system_error& error) {
        // The text names the failing step, such as posix_openpt, with the system error message.
        fail(QString::fromLocal8Bit(error.what()));
        return 1;
    }
    return 0;
}
