// qrw418-cli run as a process against the virtual module: what scripts see on
// standard output, standard error and in the exit code, and what reaches the
// module.

#include "../sim/line.h"
#include "bus_relay.h"
#include "monitor/status_sample.h"
#include "sim/virtual_module.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTest>
#include <csignal>

using qrw::sim::Fault;
using qrw::sim::FaultScope;
using qrw::sim::ModuleOptions;
using qrw::sim::VirtualModule;

namespace {

// Result of one run of the tool. `exit_code` stays -1 when the run is killed on time-out or ends
// abnormally, and then `out` and `err` stay empty as well.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

// Exit codes, as the help documents them.
constexpr int usage = 2;
constexpr int port_unavailable = 3;
constexpr int no_reply = 4;
constexpr int out_of_range = 5;
constexpr int write_failed = 6;
constexpr int verify_failed = 7;
// Returned by calibrate with --check-bus when more than one address answers on the line, as the
// bus test below expects.
constexpr int bus_not_single = 8;

// `extra_env`: further NAME=VALUE settings for the run.
Run run_cli(const QStringList& args, const QString& ports = {}, int timeout_ms = 30000,
            const QStringList& extra_env = {})
{
    // Each run starts from the test's own environment. QRW418_PORTS is set to `ports` even when
    // that is empty, so a map from the test's environment never reaches the tool. LANG is C so the
    // texts compared below do not follow the machine's locale.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QRW418_PORTS"), ports);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    for (const QString& setting : extra_env)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    // QRW418_CLI must expand to a string literal naming the tool's binary, since QStringLiteral
    // takes it as one.
    process.start(QStringLiteral(QRW418_CLI), args);
    // Closed at once so the tool's standard input is at end-of-file rather than left open.
    process.closeWriteChannel();
    Run run;
    // On time-out the process is killed and reaped before returning. The default `Run` with exit
    // code -1 then fails any comparison with a real exit code.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash or a death by signal maps to -1, which none of the exit codes above uses.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Read only after the process finished, so each string holds everything that stream carried.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The function codes of the frames the module received.
QList<int> functions_received(const VirtualModule& module)
{
    // Byte 1 of each received frame is its function code. It is cast to unsigned so a code above
    // 127 is not read as negative.
    QList<int> functions;
    for (const QByteArray& frame : module.received_frames())
        functions << std::uint8_t(frame[1]);
    return functions;
}

// The link's trace of every frame on standard error, each line stamped with
// the wall-clock time to the millisecond.
const QStringList traced_link{
    QStringLiteral("QT_LOGGING_RULES=qrw418.link.debug=true"),
    QStringLiteral("QT_MESSAGE_PATTERN=%{time yyyy-MM-ddTHH:mm:ss.zzz} %{message}")};

// True when, by the trace of a scan, a module of the bus put its reply to
// the read of its own address on the line only at or after the tool's
// deadline for it (`timeout` after the read went out): a machine that ran
// the module or the relay that late. A reply that was on the line before
// the deadline is one the tool must have taken, and gives no such excuse.
bool reply_came_after_its_deadline(const QString& trace, const BusRelay& bus,
                                   const QList<int>& addresses, std::chrono::milliseconds timeout)
{
    // Captures the trace's timestamp and the address of each read with the body 03 00 13 00 01:
    // function 3, start register 0x13 (19), one register. That is the read the scan test answers
    // with the version.
    static const QRegularExpression scan_read(
        QStringLiteral("^(\\S+) \\d+ ms COM\\d+ tx ([0-9A-F]{2}) 03 00 13 00 01 "));
    // A copy taken under the relay's lock, so the relay thread can go on appending while this
    // runs.
    const auto replies = bus.replies();
    for (const QString& line : trace.split(QLatin1Char('\n'))) {
        const auto match = scan_read.match(line);
        // Skips lines that are not scan reads and reads of addresses outside `addresses`. The
        // capture is hex: "4D" is 77.
        if (!match.hasMatch() || !addresses.contains(match.captured(2).toInt(nullptr, 16)))
            continue;
        // The trace's time is taken after the read went out and before its
        // reply timer starts, and cut to the millisecond: the deadline is no
        // earlier than this.
        const QDateTime sent =
            QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // A line whose time does not parse is not judged either way.
        if (!sent.isValid())
            continue;
        // A read traced at t = 1000 ms with a 20 ms time-out has its deadline at 1020 ms.
        const qint64 deadline = sent.toMSecsSinceEpoch() + timeout.count();
        const auto address = char(match.captured(2).toInt(nullptr, 16));
        // The relay appends chunks in the order they came. The first chunk at or after the read
        // that starts with the read's address is taken as its reply. Its time decides this read,
        // and the loop then moves on to the next traced read.
        for (const BusRelay::Chunk& chunk : replies) {
            const qint64 at =
                std::chrono::duration_cast<std::chrono::milliseconds>(chunk.at.time_since_epoch())
                    .count();
            // Compared at millisecond grain on both sides, since the trace time is also cut to the
            // millisecond.
            if (at >= sent.toMSecsSinceEpoch() && chunk.bytes.startsWith(address)) {
                if (at >= deadline)
                    return true;
                break;
            }
        }
    }
    // Also false when the trace holds no scan reads at all, for example when the link's debug
    // category was off.
    return false;
}

// Returns an empty object for text that is not JSON or not an object. The signal test relies on
// this to spot a cut or broken row.
QJsonObject json_of(const QString& line)
{
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(line.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject{};
}

} // namespace

// Each test starts the command-line tool as a separate process against virtual modules, and judges
// only its streams, its exit code and the frames the modules received.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void status_json_holds_the_registers_and_the_window_texts()
    {
        VirtualModule module;
        module.set_register(0, 250);
        module.set_register(1, 1234);
        module.set_register(5, 15);
        module.set_register(7, 20);
        module.set_register(9, 75);
        module.set_register(11, 40);
        module.set_register(19, 11);
        module.set_register(20, 0x0012);
        module.set_register(3, 2415);
        module.set_register(40, 4242);

        // The port by its COM number, through the map the window uses.
        const Run run = run_cli({"status", "--port", "COM4", "--json"},
                                QStringLiteral("COM4=") + module.device_path());
        QCOMPARE(run.exit_code, 0);
        // In JSON mode the status is exactly one line.
        QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
        const QJsonObject status = json_of(run.out);

        const auto registers = module.registers();
        // The registers come back in two arrays, 0 to 20 and 21 to 40, and every one of the 41 is
        // compared with the module's. toInt(-1) makes a missing or non-integer entry fail even
        // where the register holds 0.
        const QJsonArray first = status["registers"]["first"].toArray();
        const QJsonArray second = status["registers"]["second"].toArray();
        QCOMPARE(first.size(), 21);
        QCOMPARE(second.size(), 20);
        for (int r = 0; r < 41; ++r)
            QCOMPARE((r < 21 ? first[r] : second[r - 21]).toInt(-1), int(registers[r]));
        // The virtual module's default coefficient and address, since neither was set here.
        QCOMPARE(status["coefficient"].toInt(), 1000);
        QCOMPARE(status["address"].toInt(), 1);

        // The numbers and texts are those of the shared decoder for these registers.
        const std::vector<std::uint16_t> values(registers.begin(), registers.end());
        // The same register values are framed as two read replies from address 1 and passed
        // through the shared decoder. The tool's numbers are checked against it rather than
        // against hand-worked values.
        const auto decoded =
            qrw::decode_status(line_test::read_reply(1, {values.begin(), values.begin() + 21}),
                               line_test::read_reply(1, {values.begin() + 21, values.end()}));
        QVERIFY(decoded);
        const QJsonObject numbers = status["values"].toObject();
        const qrw::StatusValues& v = decoded->values;
        // Each value must be a JSON number, and it must equal the decoder's exactly, with no
        // tolerance.
        for (const auto& [name, expected] : std::initializer_list<std::pair<const char*, double>>{
                 {"output_voltage", v.output_voltage.value()},
                 {"output_current", v.output_current.value()},
                 {"output_pwm", v.output_pwm.value()},
                 {"dc_input", v.dc_input.value()},
                 {"time", v.time.value()},
                 {"time_total", v.time_total.value()},
                 {"mult", v.mult.value()},
                 {"preset_percent", double(v.preset_percent)},
                 {"preset_voltage", v.preset_voltage.value()},
                 {"limit_percent", double(v.limit_percent)},
                 {"limit_lower", v.limit_lower.value()},
                 {"limit_upper", v.limit_upper.value()},
                 {"pwm_setting", double(v.pwm_setting)},
                 {"version", v.version.value()}}) {
            QVERIFY2(numbers[name].isDouble(), name);
            QCOMPARE(numbers[name].toDouble(), expected);
        }
        const QJsonObject texts = status["texts"].toObject();
        QCOMPARE(texts["limit"].toString(), decoded->texts.limit);
        // Fixed texts for the registers set above. A change to the shared formatting shows up here
        // even though the decoder comparison would still pass.
        QCOMPARE(texts["output_voltage"].toString(), QStringLiteral("25.0V"));
        QCOMPARE(texts["output_current"].toString(), QStringLiteral("123.4mA"));
        QCOMPARE(texts["dc_input"].toString(), QStringLiteral("24.15"));
        QCOMPARE(texts["time"].toString(), QStringLiteral("1.5s(3s)"));
        QCOMPARE(texts["preset"].toString(), QStringLiteral("75%(2.5V)"));
        QCOMPARE(texts["limit"].toString(), QStringLiteral("40%((0.5)V-(4.5)V)"));
        QCOMPARE(texts["version"].toString(), QStringLiteral("V1.1"));
        const QJsonObject inputs = status["inputs"].toObject();
        QCOMPARE(inputs["up"].toBool(), true);
        QCOMPARE(inputs["down"].toBool(), false);
        QCOMPARE(inputs["preset"].toBool(), false);
        QCOMPARE(inputs["vin_en"].toBool(), true);

        // The plain form shows the same texts under the window's captions.
        const Run plain = run_cli({"status", "--port", module.device_path()});
        QCOMPARE(plain.exit_code, 0);
        QVERIFY2(plain.out.contains(QStringLiteral("Output Vout: 25.0V\n")), qPrintable(plain.out));
        QVERIFY(plain.out.contains(QStringLiteral("Module Version: V1.1\n")));
    }

    void watch_prints_a_row_per_tick_and_goes_on_after_a_failed_one()
    {
        VirtualModule module;
        const Run run = run_cli({"watch", "--port", module.device_path(), "--count", "3",
                                 "--interval", "100", "--json"});
        QCOMPARE(run.exit_code, 0);
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList rows = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 3);
        for (const QString& row : rows)
            QCOMPARE(json_of(row)["coefficient"].toInt(), 1000);

        // CSV: the header, then one row a tick with as many cells.
        const Run csv = run_cli({"watch", "--port", module.device_path(), "--count", "3",
                                 "--interval", "100", "--csv"});
        QCOMPARE(csv.exit_code, 0);
        const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three ticks give the header plus three rows. Each row must have as many commas as the
        // header.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], qrw::csv_line(qrw::status_csv_header()));
        for (const QString& line : lines.mid(1))
            QCOMPARE(line.count(QLatin1Char(',')), lines[0].count(QLatin1Char(',')));

        // The first tick's read gets no reply: its reason goes to standard
        // error and the next ticks still print their rows.
        module.inject(Fault::silence());
        const Run gap = run_cli({"watch", "--port", module.device_path(), "--count", "3",
                                 "--interval", "100", "--json"});
        QCOMPARE(gap.exit_code, 0);
        QCOMPARE(gap.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
        QVERIFY2(gap.err.contains(QStringLiteral("no valid reply")), qPrintable(gap.err));
    }

    // The device vanishes during a watch: each tick from then on says on
    // standard error why it failed, and the watch runs its count to the end.
    void watch_goes_on_when_the_port_vanishes()
    {
        VirtualModule module;
        QProcess watch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QRW418_PORTS"), QString());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        watch.setProcessEnvironment(env);
        // Ten ticks at 200 ms give the test time to close the device while the watch is still
        // running.
        constexpr int ticks = 10;
        watch.start(QStringLiteral(QRW418_CLI),
                    {"watch", "--port", module.device_path(), "--count", QString::number(ticks),
                     "--interval", "200", "--json"});
        QVERIFY(watch.waitForStarted());
        // Waits for a first row before closing the device, so at least one tick was accepted.
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), 10000);
        module.close_device();
        QVERIFY(watch.waitForFinished(20000));
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0); // some ticks were accepted
        const QStringList rows = QString::fromUtf8(watch.readAllStandardOutput())
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString err = QString::fromUtf8(watch.readAllStandardError());
        const QStringList errors = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!rows.isEmpty());
        QVERIFY2(!errors.isEmpty(), qPrintable(err));
        // Every tick leaves exactly one trace: a row on standard output or a line on standard
        // error.
        QCOMPARE(rows.size() + errors.size(), ticks);
        QVERIFY2(errors.last().contains(QStringLiteral("the port is closed")), qPrintable(err));
    }

    // SIGHUP is what the watch receives when its terminal closes.
    void watch_ends_cleanly_on_a_stop_signal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
    }
    void watch_ends_cleanly_on_a_stop_signal()
    {
        QFETCH(int, signal);
        VirtualModule module;
        QProcess watch;
        watch.start(QStringLiteral(QRW418_CLI),
                    {"watch", "--port", module.device_path(), "--json", "--interval", "100"});
        QVERIFY(watch.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), 10000);
        ::kill(pid_t(watch.processId()), signal);
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), 0);
        const QByteArray out = watch.readAllStandardOutput();
        // The output must end on a newline and every row must parse. A row cut off by the signal
        // fails one of the two checks.
        QVERIFY(out.endsWith('\n'));
        for (const QByteArray& row : out.split('\n'))
            if (!row.isEmpty())
                QVERIFY2(!json_of(QString::fromUtf8(row)).isEmpty(), row.constData());
    }

    // The module reads 24.15 V where 24.00 V is applied. 24.00 / 24.15 × 1000 ≈ 993.8, and
    // register 27 must hold 994 afterwards.
    void calibrate_writes_the_window_coefficient_and_verifies_it()
    {
        VirtualModule module; // 24.00 V applied, coefficient 1000: shows 24.15
        const Run run = run_cli({"calibrate", "--port", module.device_path(), "--true-voltage",
                                 "24.00", "--yes", "--json"});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(module.register_value(27), std::uint16_t(994));
        // The write steps go to address 0, and standard error must say so.
        QVERIFY2(run.err.contains(QStringLiteral("address 0")), qPrintable(run.err));

        // With --json, standard output is the one result object.
        QCOMPARE(run.out.count(QLatin1Char('\n')), 1);
        const QJsonObject result = json_of(run.out);
        QCOMPARE(result["new_coefficient"].toInt(), 994);
        QCOMPARE(result["result"].toString(), QStringLiteral("verified"));
        QCOMPARE(result["before"]["coefficient"].toInt(), 1000);
        QCOMPARE(result["after"]["coefficient"].toInt(), 994);
        // The reading after the write may miss 24.00 V by up to 0.034 V.
        QVERIFY(std::abs(result["after"]["dc_input"].toDouble() - 24.0) <= 0.034);

        // The four steps, to address 0, in order: open, allow, block, store.
        QList<QByteArray> writes;
        for (const QByteArray& frame : module.received_frames())
            if (frame[1] != 3)
                writes << frame.toHex(' ');
        // Compared byte for byte, down to each frame's last bytes. A change to the order, the
        // address or any byte of a step fails here.
        QCOMPARE(writes, (QList<QByteArray>{
                             "00 09 f0 00 00 00 ef 1a",
                             "00 09 f0 00 00 01 2e da",
                             "00 0a f0 00 0e 01 00 00 00 00 00 00 00 00 00 00 00 e2 03 c5 a9",
                             "00 09 f0 00 00 02 6e db",
                         }));
    }

    // With --retries 2 an unanswered step goes out three times in all, and the run ends with
    // write_failed.
    void a_command_frame_without_reply_is_retried_then_the_write_fails()
    {
        VirtualModule module;
        QProcess cli;
        cli.start(QStringLiteral(QRW418_CLI), {"calibrate", "--port", module.device_path(),
                                               "--true-voltage", "24", "--yes", "--retries", "2"});
        QVERIFY(cli.waitForStarted());
        // The status reads, then step 0: from step 1 on the module is silent.
        QVERIFY(module.wait_for_frames(3, std::chrono::seconds(10)));
        module.inject(Fault::silence(), FaultScope::every_request);
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), write_failed);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(err.count(QStringLiteral("retrying")), 2);
        QVERIFY2(err.contains(QStringLiteral("time-out")), qPrintable(err));

        // Step 1 went out three times, the same frame each time; no block write, no store.
        QList<QByteArray> writes;
        for (const QByteArray& frame : module.received_frames())
            if (frame[1] != 3)
                writes << frame.toHex(' ');
        // Step 0 once, then step 1 three times, identical. Nothing after the failed step goes out.
        QCOMPARE(writes, (QList<QByteArray>{"00 09 f0 00 00 00 ef 1a", "00 09 f0 00 00 01 2e da",
                                            "00 09 f0 00 00 01 2e da", "00 09 f0 00 00 01 2e da"}));
    }

    // The write succeeds, but the read that checks it keeps returning the old coefficient.
    void a_module_that_keeps_its_old_coefficient_fails_the_verification()
    {
        VirtualModule module;
        QProcess cli;
        cli.start(QStringLiteral(QRW418_CLI), {"calibrate", "--port", module.device_path(),
                                               "--true-voltage", "24", "--yes", "--json"});
        QVERIFY(cli.waitForStarted());
        // Once the block is written, register 27 goes on reading 1000.
        QVERIFY(module.wait_for_frames(5, std::chrono::seconds(10)));
        module.inject(Fault::register_override(27, 1000), FaultScope::every_request);
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), verify_failed);
        QVERIFY(QString::fromUtf8(cli.readAllStandardError()).contains(u"verification failed"));
        const QJsonObject result = json_of(QString::fromUtf8(cli.readAllStandardOutput()));
        QCOMPARE(result["result"].toString(), QStringLiteral("verification failed"));
        // `written` is true: the failure is in the check, not in the write.
        QCOMPARE(result["written"].toBool(), true);
    }

    // `fault` 1 silences the module for every request. `says` is a piece that standard error must
    // contain.
    void failures_exit_with_their_own_code_and_write_nothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("fault"); // 0 none, 1 silent module
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("says");

        // 50 / 24.15 × 1000 ≈ 2070, above 1400, so the coefficient is refused before any write.
        QTest::newRow("coefficient out of range")
            << QStringList{"calibrate", "--true-voltage", "50", "--yes"} << 0 << out_of_range
            << "outside 700 to 1400";
        QTest::newRow("silent module, status")
            << QStringList{"status"} << 1 << no_reply << "no valid reply from address 1";
        QTest::newRow("silent module, calibrate")
            << QStringList{"calibrate", "--true-voltage", "24", "--yes"} << 1 << no_reply
            << "no valid reply";
        // The module answers only at its own address, 1, so a read of address 9 gets no reply.
        QTest::newRow("nobody at the address")
            << QStringList{"status", "--address", "9"} << 0 << no_reply << "address 9";
        // Addresses run from 1 to 254: 255 and 0 are usage errors.
        QTest::newRow("address out of range")
            << QStringList{"status", "--address", "255"} << 0 << usage << "--address '255'";
        QTest::newRow("address zero")
            << QStringList{"status", "--address", "0"} << 0 << usage << "1 to 254";
        QTest::newRow("negative voltage")
            << QStringList{"calibrate", "--true-voltage", "-24", "--yes"} << 0 << usage
            << "--true-voltage";
        QTest::newRow("voltage not finite")
            << QStringList{"calibrate", "--true-voltage", "inf", "--yes"} << 0 << usage
            << "positive number";
        QTest::newRow("voltage zero") << QStringList{"calibrate", "--true-voltage", "0", "--yes"}
                                      << 0 << usage << "positive number";
        QTest::newRow("voltage missing")
            << QStringList{"calibrate", "--yes"} << 0 << usage << "--true-voltage is needed";
        QTest::newRow("interval too short")
            << QStringList{"watch", "--interval", "99"} << 0 << usage << "at least 100";
        QTest::newRow("count zero")
            << QStringList{"watch", "--count", "0"} << 0 << usage << "--count '0'";
        QTest::newRow("retries not a number")
            << QStringList{"calibrate", "--true-voltage", "24", "--retries", "x"} << 0 << usage
            << "--retries";
        QTest::newRow("scan range reversed")
            << QStringList{"scan", "--from", "9", "--to", "3"} << 0 << usage << "--to 3";
        // A misspelt option is named back as it was typed.
        QTest::newRow("unknown option")
            << QStringList{"status", "--adress", "3"} << 0 << usage << "no option --adress";
    }

    void failures_exit_with_their_own_code_and_write_nothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, fault);
        QFETCH(int, exit_code);
        QFETCH(QString, says);

        VirtualModule module;
        if (fault == 1)
            module.inject(Fault::silence(), FaultScope::every_request);
        // The port is appended to each row's arguments, so every row runs against this module.
        const Run run = run_cli(args + QStringList{"--port", module.device_path()});
        QCOMPARE(run.exit_code, exit_code);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        // Nothing but reads ever reaches the module; a usage error sends nothing.
        const auto functions = functions_received(module);
        // Functions 9 and 10 are the write sequence's frames: no failing row may send either.
        QVERIFY(!functions.contains(9) && !functions.contains(10));
        // A usage error sends no frame at all, not even a read, so the arguments are checked
        // before the line is used.
        if (exit_code == usage)
            QVERIFY(functions.isEmpty());
    }

    void a_port_that_cannot_open_says_why_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing device")
            << "/dev/qrw418-no-such-port"
            << "COM1 (/dev/qrw418-no-such-port): missing: no such file or directory";
        // With an empty map COM9 names no device, and the device shows as "-".
        QTest::newRow("no device behind the number")
            << "COM9"
            << "COM9 (-): missing: no device for this number";
        QTest::newRow("not a port")
            << "/dev/null"
            << "COM1 (/dev/null): not a serial device: inappropriate ioctl for device";
    }

    // One line says why: the open's own diagnosis, not a second one.
    void a_port_that_cannot_open_says_why()
    {
        // Standard error must be exactly one line with the tool's prefix, not two diagnoses of the
        // same failure.
        QFETCH(QString, port);
        QFETCH(QString, line);
        const Run run = run_cli({"status", "--port", port});
        QCOMPARE(run.exit_code, port_unavailable);
        QCOMPARE(run.err, QStringLiteral("qrw418-cli: ") + line + QLatin1Char('\n'));
    }

    void ports_lists_the_map_with_each_state()
    {
        VirtualModule free_module;
        VirtualModule held_module;
        VirtualModule locked_module;
        // Held open by this test for the whole run, so the tool finds that port held.
        QSerialPort holder(held_module.device_path()); // another program holds it
        QVERIFY(holder.open(QIODevice::ReadWrite));
        // A program that took a port's lock over half a minute ago and still
        // runs: the port is held, and listing the ports must not take it.
        QProcess sleeper;
        // A live process whose id goes into the lock file below. The guard kills and reaps it
        // however the test ends.
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(sleeper.waitForStarted());
        const auto stop_sleeper = qScopeGuard([&] {
            sleeper.kill();
            sleeper.waitForFinished();
        });
        // The lock's name is the device path without "/dev/", slashes turned into underscores:
        // /dev/pts/7 gives LCK..pts_7.
        const QString lock = QStringLiteral("/var/lock/LCK..") +
                             locked_module.device_path().mid(5).replace(QLatin1Char('/'), '_');
        // Removes the lock file however the test ends.
        const auto remove_lock = qScopeGuard([&] { QFile::remove(lock); });
        {
            QFile file(lock);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The lock holds the process id, then the program's name, each on its own line.
            file.write(QStringLiteral("%1\nsleep\n").arg(sleeper.processId()).toUtf8());
            // Dated 40 s back, so the lock is older than half a minute while its process still
            // runs.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-40),
                                     QFileDevice::FileModificationTime));
        }

        // Map entries are separated by ';'. COM5 names a path that does not exist, and COM6 a
        // device that is not a serial port.
        const Run run =
            run_cli({"ports"}, QStringLiteral("COM2=%1;COM3=%2;COM5=/dev/qrw418-gone;"
                                              "COM6=/dev/null;COM7=%3")
                                   .arg(free_module.device_path(), held_module.device_path(),
                                        locked_module.device_path()));
        QCOMPARE(run.exit_code, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line per map entry, in map order, with tab-separated fields.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("COM2\t%1\tfree").arg(free_module.device_path()));
        // Only the start of the held port's line is compared, up to its reason.
        QVERIFY2(
            lines[1].startsWith(QStringLiteral("COM3\t%1\theld\t").arg(held_module.device_path())),
            qPrintable(lines[1]));
        QCOMPARE(lines[2],
                 QStringLiteral("COM5\t/dev/qrw418-gone\tmissing\tno such file or directory"));
        QCOMPARE(lines[3], QStringLiteral("COM6\t/dev/null\tnot a serial device\tinappropriate "
                                          "ioctl for device"));
        QCOMPARE(lines[4], QStringLiteral("COM7\t%1\theld\tlocked by process %2, sleep")
                               .arg(locked_module.device_path())
                               .arg(sleeper.processId()));
        // Listing the ports left the live process's lock in place.
        QVERIFY(QFile::exists(lock));
    }

    void scan_finds_a_module_at_its_address()
    {
        ModuleOptions options;
        options.address = 77;
        // The module answers at 77 only, inside the scanned range 74 to 80.
        VirtualModule module(options);
        module.set_register(19, 12);
        // Each address that does not answer waits the time-out out; the one
        // that does must answer within it also when a loaded machine runs the
        // module late.
        const Run run = run_cli({"scan", "--port", module.device_path(), "--from", "74", "--to",
                                 "80", "--timeout", "250"});
        QCOMPARE(run.exit_code, 0);
        // Only the answering address is printed; register 19 set to 12 shows as V1.2.
        QCOMPARE(run.out, QStringLiteral("address 77: version V1.2\n"));
    }

    void check_bus_refuses_two_modules_on_one_line()
    {
        ModuleOptions second;
        second.address = 2;
        VirtualModule a;
        VirtualModule b(second);
        // Both modules sit behind one line; their replies come back mixed on it.
        BusRelay bus({a.device_path(), b.device_path()});

        const Run scan =
            run_cli({"scan", "--port", bus.device_path(), "--to", "3", "--timeout", "250"});
        // A plain scan up to address 3 finds both modules.
        QCOMPARE(scan.out, QStringLiteral("address 1: version V1.1\naddress 2: version V1.1\n"));

        // Each of the 254 addresses waits 20 ms, so a module that a loaded
        // machine runs 20 ms late misses its read. The run is repeated once
        // when the trace shows that: a scan that drops a reply which was on
        // the line in time drops it again.
        const QStringList calibrate{"calibrate",      "--port",    bus.device_path(),
                                    "--true-voltage", "24",        "--yes",
                                    "--check-bus",    "--timeout", "20"};
        // Run with the link trace on standard error, so a failed check can be put down to a late
        // module.
        Run run = run_cli(calibrate, {}, 30000, traced_link);
        // Repeated at most once, and only when the run did not refuse the bus and the trace shows
        // a reply that came on or after its deadline.
        if (run.exit_code != bus_not_single &&
            reply_came_after_its_deadline(run.err, bus, {1, 2}, std::chrono::milliseconds(20))) {
            qInfo("a module's reply reached the line after the tool's deadline; once more");
            // Cleared so the second run is judged on its own frames and replies.
            a.clear_received();
            b.clear_received();
            bus.clear_replies();
            run = run_cli(calibrate, {}, 30000, traced_link);
        }
        // Both addresses must be named, and neither module may have received a write frame.
        QCOMPARE(run.exit_code, bus_not_single);
        QVERIFY2(run.err.contains(QStringLiteral("addresses 1, 2")), qPrintable(run.err));
        for (const VirtualModule* module : {&a, &b}) {
            const auto functions = functions_received(*module);
            QVERIFY(!functions.contains(9) && !functions.contains(10));
        }
    }
};

// QTEST_GUILESS_MAIN: these tests only start processes and read their output, so no GUI
// application is created.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
