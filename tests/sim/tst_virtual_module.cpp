// The virtual module over a real pseudo-terminal: what it answers, what it
// ignores, how it stores a coefficient, its faults and its recovery from bad input.

#include "line.h"
#include "sim/virtual_module.h"

#include <QElapsedTimer>
#include <QTest>
#include <map>
#include <memory>

using namespace line_test;
using namespace std::chrono_literals;
using qrw::sim::Fault;
using qrw::sim::FaultScope;
using qrw::sim::VirtualModule;

Q_DECLARE_METATYPE(Fault)

namespace {

// Registers 0..40 as a fresh module holds them (unlisted ones are 0).
std::vector<std::uint16_t> default_registers()
{
    // Register 3 holds the reading that `measurement` expects for 24 V with coefficient 1000, and
    // register 27 holds that coefficient of 1000, which the store tests treat as "nothing stored".
    const std::map<int, std::uint16_t> set = {{0, 120},  {1, 2500}, {2, 500},   {3, 2415},
                                              {5, 15},   {7, 20},   {9, 75},    {11, 40},
                                              {13, 100}, {19, 11},  {20, 0x12}, {27, 1000}};
    // There are 41 entries, indexes 0 to 40, so a reply for any start and count in range can be
    // cut from this table.
    std::vector<std::uint16_t> values(41, 0);
    for (auto [reg, value] : set)
        values[reg] = value;
    return values;
}

// The iterators are not bounds-checked, so callers must keep start + count within 41. Every caller
// here does, for example 21 + 20 = 41.
std::vector<std::uint16_t> slice(const std::vector<std::uint16_t>& values, int start, int count)
{
    return {values.begin() + start, values.begin() + start + count};
}

// The frame goes to address 0 with function 9 and start bytes F0 00, and the value follows high
// byte first. For example, command(2) has the body 00 09 F0 00 00 02 before sealing.
QByteArray command(int value)
{
    return sealed(bytes({0, 9, 0xF0, 0x00, value >> 8, value & 0xFF}));
}

// The byte 14 counts what follows it: 1, 0, ten zero bytes and two coefficient bytes. Unlike
// `command`, the coefficient is written low byte first, so 994 (0x03E2) goes out as E2 03.
QByteArray block(std::uint16_t coefficient)
{
    QByteArray body = bytes({0, 0x0A, 0xF0, 0x00, 14, 1, 0});
    body.append(10, '\0');
    body.append(char(coefficient & 0xFF));
    body.append(char(coefficient >> 8));
    return sealed(body);
}

} // namespace

// `init` and `cleanup` give each test function a fresh module and its own line, so no register,
// fault or received frame carries over between tests.
class TestVirtualModule : public QObject {
    Q_OBJECT

    std::unique_ptr<VirtualModule> module;
    // `line` is declared after `module` because it opens the device path that the module provides.
    std::unique_ptr<Line> line;

    // Reads registers 0..40 over the line.
    std::vector<std::uint16_t> wire_registers()
    {
        // Earlier bytes are cleared so that the length check below only counts this reply.
        line->clear();
        line->send(read_request(1, 0, 41));
        // The reply is 82 data bytes for 41 registers plus five framing bytes, 87 in all.
        const int length = 5 + 2 * 41;
        // On timeout, and below on a wrong length or a bad CRC, an empty vector comes back.
        // Callers check for size 41, so a failure shows there.
        if (!QTest::qWaitFor([&] { return line->received().size() >= length; }))
            return {};
        const QByteArray reply = line->received();
        line->clear();
        return reply.size() == length && crc_ok(reply) ? reply_values(reply)
                                                       : std::vector<std::uint16_t>{};
    }

private slots:
    // Each test gets a new pseudo-terminal. `QVERIFY` stops the test at once if the line cannot
    // open it.
    void init()
    {
        module = std::make_unique<VirtualModule>();
        line = std::make_unique<Line>(module->device_path());
        QVERIFY(line->is_open());
    }

    void cleanup()
    {
        // The line is closed before the module whose device it holds open.
        line.reset();
        module.reset();
    }

    // These checks pin the helper's framing to fixed bytes, so the other tests do not just agree
    // with themselves. The counts 21 and 20 show up as 00 15 and 00 14.
    void request_known_answer()
    {
        // The test's own framing against documented request bytes.
        QCOMPARE(read_request(1, 0, 21).toHex(' '), QByteArray("01 03 00 00 00 15 84 05"));
        QCOMPARE(read_request(1, 21, 20).toHex(' '), QByteArray("01 03 00 15 00 14 54 01"));
    }

    // The two poll reads, 0..20 and 21..40, cover registers 0..40 between them. The other rows
    // check the whole table, the coefficient alone and the last register.
    void reads_registers_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::newRow("first poll read") << 0 << 21;
        QTest::newRow("second poll read") << 21 << 20;
        QTest::newRow("all") << 0 << 41;
        QTest::newRow("coefficient") << 27 << 1;
        QTest::newRow("last") << 40 << 1;
    }

    void reads_registers()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        line->send(read_request(1, std::uint16_t(start), std::uint16_t(count)));
        // The expected reply comes from the default table, so any register that differs in a fresh
        // module fails here.
        const QByteArray expected = read_reply(1, slice(default_registers(), start, count));
        QTRY_COMPARE(line->received().toHex(' '), expected.toHex(' '));
    }

    // Code 2 is expected whenever the range passes register 40, and code 3 for a count of zero. In
    // "far start", 0xFFFF + 1 would wrap to 0 in 16 bits, yet the row still expects code 2.
    void exceptions_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("code");
        QTest::newRow("past the end") << 41 << 1 << 2;
        QTest::newRow("runs past the end") << 40 << 2 << 2;
        QTest::newRow("one too many") << 0 << 42 << 2;
        QTest::newRow("far start") << 0xFFFF << 1 << 2;
        QTest::newRow("no registers") << 0 << 0 << 3;
    }

    void exceptions()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, code);
        line->send(read_request(1, std::uint16_t(start), std::uint16_t(count)));
        // The exception reply echoes function 3 with its top bit set (0x83), followed by the code.
        QTRY_COMPARE(line->received().toHex(' '), sealed(bytes({1, 0x83, code})).toHex(' '));
    }

    // A frame the module must not answer, followed by a good read: only the
    // good read's reply may come back.
    void ignores_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QByteArray bad_crc = read_request(1, 0, 21);
        // This flips the lowest bit of the request's last byte, so only its CRC check fails.
        bad_crc[7] = char(bad_crc[7] ^ 0x01);
        QTest::newRow("other address") << read_request(2, 0, 21);
        QTest::newRow("broadcast read") << read_request(0, 0, 21);
        QTest::newRow("bad CRC") << bad_crc;
        // Commands are sent to address 0 with start F0 00; these two rows break the address or the
        // start, one each.
        QTest::newRow("command to module address") << sealed(bytes({1, 9, 0xF0, 0x00, 0x00, 0x00}));
        QTest::newRow("command to other start") << sealed(bytes({0, 9, 0x00, 0x00, 0x00, 0x00}));
        QTest::newRow("unknown function") << sealed(bytes({1, 4, 0x00, 0x00, 0x00, 0x01}));
    }

    void ignores()
    {
        QFETCH(QByteArray, frame);
        line->send(frame);
        // The marker read follows at once. Any answer to the first frame would come before the
        // marker's reply and break the comparison.
        line->send(read_request(1, 27, 1));
        QTRY_COMPARE(line->received().toHex(' '), read_reply(1, {1000}).toHex(' '));
    }

    void echoes_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // The frames are fixed bytes rather than helper output, so the echo is checked against
        // data the module did not help build.
        QTest::newRow("command 0") << QByteArray::fromHex("0009F0000000EF1A");
        QTest::newRow("command 1") << QByteArray::fromHex("0009F00000012EDA");
        QTest::newRow("command 2") << QByteArray::fromHex("0009F00000026EDB");
        QTest::newRow("block") << QByteArray::fromHex("000AF0000E010000000000000000000000E803C309");
    }

    void echoes()
    {
        QFETCH(QByteArray, frame);
        // This guard keeps a malformed row from passing as a module that refuses to echo.
        QVERIFY(crc_ok(frame));
        line->send(frame);
        QTRY_COMPARE(line->received().toHex(' '), frame.toHex(' '));
    }

    // Only commands 0 and 1, then the block, then command 2, in that order, store 994. In every
    // other row the coefficient stays 1000, and the reading stays 2415 with it.
    void store_sequence_data()
    {
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<int>("coefficient");
        QTest::addColumn<int>("reading");
        QTest::newRow("in order") << QList{command(0), command(1), block(994), command(2)} << 994
                                  << 2401;
        QTest::newRow("not opened") << QList{command(1), block(994), command(2)} << 1000 << 2415;
        QTest::newRow("block not allowed")
            << QList{command(0), block(994), command(2)} << 1000 << 2415;
        QTest::newRow("store without block")
            << QList{command(0), command(1), command(2)} << 1000 << 2415;
        QTest::newRow("store before block")
            << QList{command(0), command(1), command(2), block(994)} << 1000 << 2415;
    }

    void store_sequence()
    {
        QFETCH(QList<QByteArray>, steps);
        QFETCH(int, coefficient);
        QFETCH(int, reading);
        // Each step must come back as its echo before the next one is sent. Clearing after each
        // step leaves only the read reply for `wire_registers`.
        for (const QByteArray& step : steps) {
            line->send(step);
            QTRY_COMPARE(line->received().toHex(' '), step.toHex(' '));
            line->clear();
        }
        const auto values = wire_registers();
        QCOMPARE(values.size(), std::size_t(41));
        QCOMPARE(values[27], coefficient);
        QCOMPARE(values[3], reading);
    }

    void measurement_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<int>("coefficient");
        QTest::addColumn<int>("reading");
        QTest::newRow("default") << 24.0 << 1000 << 2415;
        QTest::newRow("calibrated") << 24.0 << 994 << 2401;
        QTest::newRow("other voltage") << 30.0 << 1000 << 3019;
        QTest::newRow("no voltage") << 0.0 << 1000 << 0;
        // At -1 V the reading is -101 in 16-bit two's complement: 0x10000 - 101 = 65435.
        QTest::newRow("negative") << -1.0 << 1000 << 0x10000 - 101;
    }

    void measurement()
    {
        QFETCH(double, volts);
        QFETCH(int, coefficient);
        QFETCH(int, reading);
        module->set_true_voltage(volts);
        // The coefficient is written straight into the module rather than over the line, so only
        // the reading's dependence on it is tested here.
        module->set_register(27, std::uint16_t(coefficient));
        const auto values = wire_registers();
        QCOMPARE(values.size(), std::size_t(41));
        QCOMPARE(values[3], reading);
    }

    void pinned_reading_ignores_coefficient()
    {
        // Writing register 3 pins the reading, so changing the coefficient to 800 leaves 1234.
        // After `set_true_voltage` the value is measured again: 1932 equals 2415 × 800 / 1000.
        module->set_register(3, 1234);
        module->set_register(27, 800);
        QCOMPARE(module->register_value(3), 1234);
        module->set_true_voltage(24.0); // back to measuring
        QCOMPARE(module->register_value(3), 1932);
    }

    // Each fault for the next request only: request A gets the faulty reply,
    // a following marker request its normal one, and A again the normal reply.
    void faults_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("at_least_ms");
        QTest::addColumn<bool>("split");
        const QByteArray normal = read_reply(1, slice(default_registers(), 21, 20));
        QByteArray bad_crc = normal;
        // Both trailing bytes are inverted, so the faulty reply differs from the normal one in
        // exactly those two bytes.
        bad_crc[bad_crc.size() - 1] = char(~bad_crc[bad_crc.size() - 1]);
        bad_crc[bad_crc.size() - 2] = char(~bad_crc[bad_crc.size() - 2]);
        auto overridden = slice(default_registers(), 21, 20);
        // Index 6 of the 21..40 slice is register 27, which the override sets to 0x8000.
        overridden[6] = 0x8000;

        // The last column marks rows whose reply must arrive in more than one part. The third
        // column is the least time, in ms, before the whole reply is in.
        QTest::newRow("silence") << Fault::silence() << QByteArray() << 0 << false;
        QTest::newRow("wrong CRC") << Fault::wrong_crc() << bad_crc << 0 << false;
        QTest::newRow("one byte too many") << Fault::extra_byte() << normal + '\0' << 0 << false;
        QTest::newRow("one byte short") << Fault::missing_byte() << normal.chopped(1) << 0 << false;
        QTest::newRow("split") << Fault::split_reply(300ms) << normal << 300 << true;
        QTest::newRow("delay") << Fault::delay(300ms) << normal << 300 << false;
        QTest::newRow("stray bytes") << Fault::stray_bytes(bytes({0xFF, 0x00, 0x55}))
                                     << bytes({0xFF, 0x00, 0x55}) + normal << 0 << false;
        QTest::newRow("coefficient override")
            << Fault::register_override(27, 0x8000) << read_reply(1, overridden) << 0 << false;
    }

    void faults()
    {
        QFETCH(Fault, fault);
        QFETCH(QByteArray, reply);
        QFETCH(int, at_least_ms);
        QFETCH(bool, split);
        const QByteArray request = read_request(1, 21, 20);
        const QByteArray normal = read_reply(1, slice(default_registers(), 21, 20));
        const QByteArray marker = read_reply(1, {1000});

        module->inject(fault);
        QElapsedTimer clock;
        // The clock starts before the request is sent, so the 300 ms delays count from the
        // request.
        clock.start();
        line->send(request);
        if (split) {
            QTRY_VERIFY(!line->received().isEmpty());
            // The first bytes to arrive must be fewer than the whole reply, which shows the reply
            // came in parts.
            QVERIFY2(line->received().size() < reply.size(), "reply came in one part");
        }
        QTRY_VERIFY(line->received().size() >= reply.size());
        QVERIFY(clock.elapsed() >= at_least_ms);
        // The marker must follow the faulty reply directly, so a fault that adds or withholds
        // bytes still shows as a byte-exact mismatch.
        line->send(read_request(1, 27, 1));
        QTRY_COMPARE(line->received().toHex(' '), (reply + marker).toHex(' '));

        line->clear();
        // The same request must now get the normal reply, which shows the fault applied to one
        // request only.
        line->send(request);
        QTRY_COMPARE(line->received().toHex(' '), normal.toHex(' '));
    }

    void faults_for_every_request()
    {
        // Both faults stay active together: the override changes the reply's value and the missing
        // byte then shortens it.
        module->inject(Fault::register_override(27, 0x8000), FaultScope::every_request);
        module->inject(Fault::missing_byte(), FaultScope::every_request);
        const QByteArray faulty = read_reply(1, {0x8000}).chopped(1);
        for (int i = 0; i < 3; ++i) {
            line->send(read_request(1, 27, 1));
            // The line is not cleared, so after the i-th read it holds i + 1 faulty replies one
            // after another.
            QTRY_COMPARE(line->received().toHex(' '), faulty.repeated(i + 1).toHex(' '));
        }
        // The override only changes replies. The stored register keeps 1000.
        QCOMPARE(module->register_value(27), 1000);
        module->clear_faults();
        line->clear();
        line->send(read_request(1, 27, 1));
        QTRY_COMPARE(line->received().toHex(' '), read_reply(1, {1000}).toHex(' '));
    }

    void recovers_from_bad_input_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QByteArray flood;
        // Since 7 and 256 share no factor, the first 256 bytes take every byte value once, and the
        // pattern then repeats.
        for (int i = 0; i < 1000; ++i)
            flood.append(char(i * 7));
        QTest::newRow("noise") << bytes({0x00, 0xFF, 0x55, 0xAA, 0x13, 0x37});
        QTest::newRow("truncated request") << read_request(1, 0, 21).first(5);
        QTest::newRow("function code only") << bytes({0x01, 0x03});
        QTest::newRow("request with bad CRC") << read_request(1, 0, 21).chopped(1) + '\x00';
        // The block announces 255 bytes but carries three, so the module must not wait for the
        // rest before reading the next request.
        QTest::newRow("block announcing 255 bytes") << bytes({0, 0x0A, 0xF0, 0x00, 0xFF, 1, 2, 3});
        QTest::newRow("flood") << flood;
    }

    void recovers_from_bad_input()
    {
        QFETCH(QByteArray, garbage);
        line->send(garbage);
        line->send(read_request(1, 0, 21));
        const QByteArray expected = read_reply(1, slice(default_registers(), 0, 21));
        QTRY_COMPARE(line->received().toHex(' '), expected.toHex(' '));
        // The last recorded frame must be exactly the good request, not garbage joined to its
        // front.
        QCOMPARE(module->received_frames().back(), read_request(1, 0, 21));
    }

    void keeps_received_frames()
    {
        // Frames the module does not answer are recorded too.
        line->send(read_request(2, 0, 21)); // kept although not answered
        line->send(command(0));
        QVERIFY(module->wait_for_frames(2, 5s));
        QCOMPARE(module->received_count(), std::size_t(2));
        QCOMPARE(module->received_frames(),
                 (std::vector<QByteArray>{read_request(2, 0, 21), command(0)}));
        module->clear_received();
        QCOMPARE(module->received_count(), std::size_t(0));
        // After `clear_received`, waiting for even one frame must time out.
        QVERIFY(!module->wait_for_frames(1, 10ms));
    }

    void survives_port_reopen()
    {
        // Closing and reopening the line must not disturb the module's side of the
        // pseudo-terminal.
        line.reset();                                         // the tool closes its port ...
        line = std::make_unique<Line>(module->device_path()); // ... and opens it again
        line->send(read_request(1, 27, 1));
        QTRY_COMPARE(line->received().toHex(' '), read_reply(1, {1000}).toHex(' '));
    }

    void close_device_and_reopen()
    {
        module->close_device();
        // After `close_device` the path is empty, and the open line sees a hang-up.
        QVERIFY(module->device_path().isEmpty());
        QTRY_VERIFY(line->hung_up());

        // `reopen` returns the new path, which must match `device_path`, and a new line is opened
        // on it.
        const QString path = module->reopen();
        QVERIFY(!path.isEmpty());
        QCOMPARE(module->device_path(), path);
        line = std::make_unique<Line>(path);
        QVERIFY(line->is_open());
        line->send(read_request(1, 27, 1));
        QTRY_COMPARE(line->received().toHex(' '), read_reply(1, {1000}).toHex(' '));
    }

    void wire_time()
    {
        module->set_wire_time(true);
        QElapsedTimer clock;
        clock.start();
        line->send(read_request(1, 0, 21));
        // The 47 bytes are 5 framing bytes plus 2 × 21 data bytes. The bound below works out to
        // 517000 / 9600 = 53 ms in integer division.
        QTRY_COMPARE(line->received().size(), 47);
        // 47 bytes of 11 bits at 9600 baud
        QVERIFY(clock.elapsed() >= 47 * 11 * 1000 / 9600);
    }
};

// The test runs under a `QCoreApplication` with no GUI. Including the moc output is needed because
// the `Q_OBJECT` class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestVirtualModule)
#include "tst_virtual_module.moc"
