// qrw418-cli: the headless twin of the QRW418 service tool, for scripts and
// production lines. It runs the window's own link, poll and calibration code
// on one port and reports through standard output, standard error and its
// exit code.

#include "app/stop_requests.h"
#include "calibration/coefficient.h"
#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/session.h"
#include "cli/texts.h"
#include "common/number_text.h"
#include "link/port_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QLocale>
#include <QTimer>
#include <cmath>
#include <iostream>
#include <string>

namespace qrw::cli {

namespace {

using namespace std::chrono_literals;

// How long the verification waits for the module to report the new
// coefficient, and how often it polls meanwhile.
constexpr auto verify_window = 5000ms;
// With a 5000 ms window and 500 ms spacing, the verification loop makes at most ten polls: about
// 0, 500, … 4500 ms when each poll is quick.
constexpr auto verify_interval = 500ms;

// --- commands -----------------------------------------------------------------

ExitCode open_or_report(Session& session)
{
    // On failure the session's own reason goes to standard error, and the caller gets
    // PortUnavailable (exit code 3) to return.
    if (session.open())
        return ExitCode::Success;
    print_error(session.open_failure());
    return ExitCode::PortUnavailable;
}

// Lists the port map without opening a session; this path always returns Success, even when every
// port is missing or held.
int run_ports(const Options& options)
{
    const PortMap map = PortMap::from_environment();
    for (int n = PortMap::first_port; n <= PortMap::last_port; ++n) {
        const QString device = map.device(n);
        // COM numbers the map leaves without a device get no line at all.
        if (device.isEmpty())
            continue;
        const PortStatus status = probe_port_status(map, n);
        // One tab-separated line per mapped port: COMn, device, state name, then the reason only
        // when the status gives one. For example: "COM3", the device path, a state name.
        QString line = QStringLiteral("COM%1\t%2\t%3")
                           .arg(n)
                           .arg(device, port_state_name(status.state, options.chinese));
        if (const QString reason = state_reason(status); !reason.isEmpty())
            line += QLatin1Char('\t') + reason;
        print_out(line + QLatin1Char('\n'));
    }
    return code(ExitCode::Success);
}

int run_status(const Options& options)
{
    Session session(options, PortMap::from_environment());
    if (const auto failed = open_or_report(session); failed != ExitCode::Success)
        return code(failed);
    // A status is one poll; a failed poll prints the session's last failure and maps to NoReply
    // (4), so a script can tell it from a port that will not open (3).
    const auto reading = session.poll_once();
    if (!reading) {
        print_error(session.last_failure());
        return code(ExitCode::NoReply);
    }
    if (options.json)
        print_out(json_line(sample_json(*reading, session.device())));
    else
        print_out(sample_text(*reading, options.chinese));
    return code(ExitCode::Success);
}

int run_watch(const Options& options)
{
    Session session(options, PortMap::from_environment());
    if (const auto failed = open_or_report(session); failed != ExitCode::Success)
        return code(failed);
    // Ctrl-C, SIGINT, SIGTERM and SIGHUP end a watch cleanly.
    StopRequests stop_requests;
    if (!stop_requests.catching())
        print_error(
            QStringLiteral("cannot catch SIGINT/SIGTERM/SIGHUP; Ctrl-C ends the watch at once"));

    // ticks counts polls and good counts successful ones. finish exits with NoReply only when at
    // least one poll ran and none succeeded. For example, 5 ticks with 0 good gives 4, and 5 ticks
    // with 1 good gives 0. A stop before the first tick gives 0.
    int ticks = 0;
    int good = 0;
    // busy stays set for the whole of poll_once, so that a timer tick or stop request delivered
    // before it returns sees a tick in progress.
    bool busy = false;
    bool stopping = false;
    // QCoreApplication::exit makes the exec call at the end of run_watch return this code, which
    // main returns as the process exit code.
    const auto finish = [&] {
        QCoreApplication::exit(ticks > 0 && good == 0 ? code(ExitCode::NoReply)
                                                      : code(ExitCode::Success));
    };
    QTimer timer;
    // A precise timer keeps the spacing close to the interval given in milliseconds.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(options.interval);
    const auto tick = [&] {
        // A tick that falls due while the previous one still waits for its
        // reply is skipped.
        if (busy || stopping)
            return;
        busy = true;
        const auto reading = session.poll_once();
        ++ticks;
        if (reading) {
            ++good;
            if (options.format == WatchFormat::Json)
                print_out(json_line(sample_json(*reading, session.device())));
            else if (options.format == WatchFormat::Csv)
                print_out(csv_line(status_csv_cells(*reading)) + QLatin1Char('\n'));
            else
                print_out(sample_text(*reading, options.chinese) + QLatin1Char('\n'));
        } else {
            print_error(session.last_failure());
        }
        busy = false;
        // The tick that reaches --count, or that was running when a stop arrived, is the one that
        // ends the watch.
        if (stopping || (options.count && ticks >= *options.count)) {
            timer.stop();
            finish();
        }
    };
    QObject::connect(&timer, &QTimer::timeout, tick);

    // Stopping the timer first keeps further ticks from starting. stopping also blocks a tick that
    // is already queued.
    QObject::connect(&stop_requests, &StopRequests::requested, [&] {
        timer.stop();
        stopping = true;
        // A tick under way ends first; it finishes the watch itself.
        if (!busy)
            finish();
    });

    // The CSV header is printed once, before any row and before the timer starts.
    if (options.format == WatchFormat::Csv)
        print_out(csv_line(status_csv_header()) + QLatin1Char('\n'));
    timer.start();
    // The first poll runs as soon as the event loop starts, not one interval later.
    QTimer::singleShot(0, tick);
    return QCoreApplication::exec();
}

// Scans the addresses from --from to --to with the given per-address time-out. In JSON mode it
// prints one object holding the port, the range and the modules found; otherwise one line per
// module.
int run_scan(const Options& options)
{
    Session session(options, PortMap::from_environment());
    if (const auto failed = open_or_report(session); failed != ExitCode::Success)
        return code(failed);
    const auto hits = session.scan(options.from, options.to, options.timeout);
    if (options.json) {
        QJsonArray modules;
        for (const ScanHit& hit : hits)
            modules.append(QJsonObject{{"address", hit.address}, {"version", hit.version}});
        print_out(json_line(QJsonObject{{"port", session.port_name()},
                                        {"from", options.from},
                                        {"to", options.to},
                                        {"modules", modules}}));
    } else {
        for (const ScanHit& hit : hits)
            print_out(ui_text::cli_scan_hit.in(options.chinese).arg(hit.address).arg(hit.version));
    }
    // An empty scan still prints its JSON object (with an empty module list), then a message on
    // standard error, and exits with NoReply.
    if (hits.empty()) {
        print_error(ui_text::cli_scan_none.in(options.chinese).arg(options.from).arg(options.to));
        return code(ExitCode::NoReply);
    }
    return code(ExitCode::Success);
}

// The question goes to standard error, so standard output carries only results. End of input
// counts as no. The answer is trimmed and lower-cased, so " YES " passes; anything other than y,
// yes or 是 declines.
bool confirmed(const QString& question)
{
    std::fprintf(stderr, "%s ", question.toUtf8().constData());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    const QString reply = QString::fromStdString(answer).trimmed().toLower();
    return reply == u"y" || reply == u"yes" || reply == u"是";
}

bool within_verification(const StatusSample& reading, std::int16_t expected, double true_voltage)
{
    // One coefficient step moves the reading by about V/1000; the reading
    // itself has two decimals. The small margin absorbs binary rounding.
    const double tolerance = true_voltage / 1000.0 + 0.01 + 1e-9;
    return reading.coefficient == expected &&
           std::fabs(reading.values.dc_input.value() - true_voltage) <= tolerance;
}

// Runs the calibration in order: open, broadcast notice, optional bus check, read before, compute
// and range-check the coefficient, confirm, write, then verify. Each early return goes through
// finish, so the JSON result always carries a result text and the exit code.
int run_calibrate(const Options& options)
{
    const bool zh = options.chinese;
    QJsonObject result{{"true_voltage", options.true_voltage}, {"address", options.address}};
    // result gathers fields as steps succeed, so a failed run's JSON shows how far it got. Nothing
    // is printed here in text mode; each failing step prints its own message.
    const auto finish = [&](ExitCode exit_code, const QString& outcome) {
        result.insert(QStringLiteral("result"), outcome);
        result.insert(QStringLiteral("exit_code"), code(exit_code));
        if (options.json)
            print_out(json_line(result));
        return code(exit_code);
    };

    Session session(options, PortMap::from_environment());
    result.insert(QStringLiteral("port"), session.port_name());
    if (const auto failed = open_or_report(session); failed != ExitCode::Success)
        return finish(failed, QStringLiteral("port unavailable"));
    // The broadcast notice goes to standard error before any bus check or write, in both output
    // modes.
    print_error(ui_text::cli_broadcast.in(zh).arg(session.port_name()));

    if (options.check_bus) {
        // The bus check always scans the whole address range, not --from/--to. Zero hits do not
        // stop here; only more than one does.
        const auto hits = session.scan(lowest_scan_address, highest_scan_address, options.timeout);
        QJsonArray modules;
        for (const ScanHit& hit : hits)
            modules.append(hit.address);
        result.insert(QStringLiteral("bus"), modules);
        if (hits.size() > 1) {
            QStringList addresses;
            for (const ScanHit& hit : hits)
                addresses << QString::number(hit.address);
            print_error(
                ui_text::cli_bus_not_single.in(zh).arg(addresses.join(QStringLiteral(", "))));
            return finish(ExitCode::BusNotSingle, QStringLiteral("more than one module"));
        }
    }

    const auto before = session.poll_once();
    if (!before) {
        print_error(session.last_failure());
        return finish(ExitCode::NoReply, QStringLiteral("no reply"));
    }
    // The true voltage as the calibration box would hold it.
    const QString entered = plain_decimal(options.true_voltage);
    // The computation works from the module's displayed DC input text and current coefficient.
    // When it yields no value, the text output shows "-" and the range check below refuses it.
    const auto coefficient = new_coefficient(before->texts.dc_input, before->coefficient, entered);
    result.insert(QStringLiteral("before"),
                  QJsonObject{{"dc_input", before->values.dc_input.value()},
                              {"coefficient", int(before->coefficient)}});
    if (!options.json)
        print_out(ui_text::cli_coefficients.in(zh)
                      .arg(before->texts.dc_input)
                      .arg(before->coefficient)
                      .arg(coefficient ? QString::number(*coefficient) : QStringLiteral("-")));
    if (coefficient)
        result.insert(QStringLiteral("new_coefficient"), int(*coefficient));
    // A missing or out-of-range coefficient stops the run before any frame is written.
    if (!coefficient || !coefficient_in_range(*coefficient)) {
        print_error(
            ui_text::cli_out_of_range.in(zh).arg(coefficient_floor).arg(coefficient_ceiling));
        return finish(ExitCode::OutOfRange, QStringLiteral("coefficient out of range"));
    }
    // The question is asked only without --yes and when standard input is a terminal. With piped
    // or absent input the write goes ahead unasked.
    if (!options.yes && input_is_terminal() &&
        !confirmed(ui_text::cli_confirm_write.in(zh).arg(*coefficient).arg(session.port_name())))
        return finish(ExitCode::Declined, QStringLiteral("declined"));

    if (!session.run_calibration(*before, entered)) {
        print_error(ui_text::cli_write_failed.in(zh));
        return finish(ExitCode::WriteFailed, QStringLiteral("write failed"));
    }
    result.insert(QStringLiteral("written"), true);
    // With --no-verify the run ends as soon as the write sequence succeeded.
    if (!options.verify)
        return finish(ExitCode::Success, QStringLiteral("written"));

    QElapsedTimer clock;
    clock.start();
    std::optional<StatusSample> after;
    for (;;) {
        // Each poll's start time sets the next one, so polls keep a 500 ms spacing and do not
        // drift by the poll's own duration.
        const auto started = clock.elapsed();
        after = session.poll_once();
        if (after && within_verification(*after, *coefficient, options.true_voltage))
            break;
        const auto next = started + verify_interval.count();
        // The loop gives up when the next poll would start at or past the window. Clearing after
        // makes the check below report verification failed even if the last poll answered.
        if (next >= verify_window.count()) {
            after.reset();
            break;
        }
        // A local event loop waits instead of sleeping, so Qt events keep being handled. The wait
        // is clamped at zero when the poll ran past the next start.
        QEventLoop pause;
        QTimer::singleShot(std::max<qint64>(0, next - clock.elapsed()), &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (!after) {
        print_error(ui_text::cli_verify_failed.in(zh)
                        .arg(*coefficient)
                        .arg(plain_decimal(options.true_voltage)));
        return finish(ExitCode::VerifyFailed, QStringLiteral("verification failed"));
    }
    // Before and after are both printed from the module's display texts, so the operator sees the
    // same figures the window would show.
    result.insert(QStringLiteral("after"), QJsonObject{{"dc_input", after->values.dc_input.value()},
                                                       {"coefficient", int(after->coefficient)}});
    if (!options.json)
        print_out(ui_text::cli_before_after.in(zh)
                      .arg(before->texts.dc_input)
                      .arg(before->coefficient)
                      .arg(after->texts.dc_input)
                      .arg(after->coefficient));
    return finish(ExitCode::Success, QStringLiteral("verified"));
}

} // namespace

} // namespace qrw::cli

// Parses the arguments and dispatches to one command. The parser's output (help, version) goes to
// standard output and its error to standard error. When it yields no options, its exit code is
// returned at once.
int main(int argc, char** argv)
{
    using namespace qrw::cli;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qrw418-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRW418_VERSION));

    // A Chinese system locale makes Chinese texts the default; --lang overrides it.
    const bool chinese_locale = QLocale::system().language() == QLocale::Chinese;
    // mid(1) drops the program name, so the parser sees the command first.
    const Parsed parsed = parse_command_line(app.arguments().mid(1), chinese_locale);
    if (!parsed.output.isEmpty())
        print_out(parsed.output);
    if (!parsed.error.isEmpty())
        print_error(parsed.error);
    if (!parsed.options)
        return code(parsed.exit_code);

    const Options& options = *parsed.options;
    switch (options.command) {
    case Command::Ports:
        return run_ports(options);
    case Command::Status:
        return run_status(options);
    case Command::Watch:
        return run_watch(options);
    case Command::Calibrate:
        return run_calibrate(options);
    case Command::Scan:
        return run_scan(options);
    }
    // Reached only for a command value outside the five cases above.
    return code(ExitCode::Usage);
}
