// Framing and CRC-16/MODBUS: the documented frames byte for byte, the start
// field, and the CRC register against an independent bitwise CRC.

#include "link/frames.h"

#include <QRandomGenerator>
#include <QTest>

using namespace qrw;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// CRC-16/MODBUS written out bit by bit, independently of the CRC register.
std::uint16_t reference_crc(QByteArrayView bytes)
{
    // The register starts from all ones and shifts right, so each byte enters least significant
    // bit first. 0xA001 is the reflected form of the CRC-16 polynomial 0x8005 used by MODBUS.
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        // The byte is folded into the low eight bits only. The eight shifts that follow move each
        // of those bits out, while the high byte drifts down.
        crc ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
    }
    return crc;
}

} // namespace

// Each slot ending in _data builds a table, and QTest runs the slot of the same name once per row
// of it.
class FramesTest : public QObject {
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void request_refuses_bad_fields_data();
    void request_refuses_bad_fields();
    void block_write();
    void block_limits();
    void start_field_data();
    void start_field();
    void crc_register_matches_reference();
    void crc_table_equals_bitwise_register();
    void crc_check_value();
    void crc_matches_data();
    void crc_matches();
    void crc_detects_every_single_bit_error();
    void expected_reply_length_data();
    void expected_reply_length();
};

// Each expected frame is, in order: the address, the function, the start as two bytes high first,
// the count as two bytes high first, then two CRC bytes. For example, start 21 and count 20 give
// 0015 and 0014.
void FramesTest::request_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first read, address 1") << 1 << 3 << 0 << 21
                                           << hex("010300000015"
                                                  "8405");
    QTest::newRow("second read, address 1") << 1 << 3 << 21 << 20
                                            << hex("010300150014"
                                                   "5401");
    QTest::newRow("second read, address 2") << 2 << 3 << 21 << 20
                                            << hex("020300150014"
                                                   "5432");
    // Start -4096 is written F000, its 16-bit two's complement, as start_field_data also checks.
    QTest::newRow("command 0") << 0 << 9 << -4096 << 0
                               << hex("0009F0000000"
                                      "EF1A");
    QTest::newRow("command 1") << 0 << 9 << -4096 << 1
                               << hex("0009F0000001"
                                      "2EDA");
    QTest::newRow("command 2") << 0 << 9 << -4096 << 2
                               << hex("0009F0000002"
                                      "6EDB");
}

void FramesTest::request()
{
    QFETCH(int, address);
    QFETCH(int, function);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    const auto frame = frame::request(std::uint8_t(address), std::uint8_t(function), start, count);
    QVERIFY(frame);
    // Both sides are compared as spaced hex, so a failure prints the bytes in readable pairs.
    QCOMPARE(frame->toHex(' '), expected.toHex(' '));
}

void FramesTest::request_refuses_bad_fields_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");

    // The refused rows mark one step past each bound: start must lie in -32768..65535 and count in
    // 0..65535.
    QTest::newRow("start 65536") << 65536 << 1;
    QTest::newRow("start -32769") << -32769 << 1;
    QTest::newRow("count -1") << 0 << -1;
    QTest::newRow("count 65536") << 0 << 65536;
}

void FramesTest::request_refuses_bad_fields()
{
    QFETCH(int, start);
    QFETCH(int, count);
    // Address 1 and function 3 match the valid first read, so only the start or count field can
    // cause the refusal.
    QVERIFY(!frame::request(1, 3, start, count));
}

void FramesTest::block_write()
{
    // The data is 01 00, then ten zero bytes, then E8 03, 14 bytes in all. The expected frame
    // carries that length as 0E after the start field F000, then the data unchanged, then the CRC.
    QByteArray data = hex("0100");
    data.append(10, '\0');
    data.append(hex("E803"));
    const auto frame = frame::block(0, 10, -4096, data);
    QVERIFY(frame);
    QCOMPARE(frame->toHex(' '), hex("000AF0000E"
                                    "0100"
                                    "00000000000000000000"
                                    "E803"
                                    "C309")
                                    .toHex(' '));
}

void FramesTest::block_limits()
{
    // Empty data and 256 bytes are both refused, as is an out-of-range start, so the data length
    // must fit one nonzero byte.
    QVERIFY(!frame::block(0, 10, -4096, QByteArray()));
    QVERIFY(!frame::block(0, 10, -4096, QByteArray(256, '\x55')));
    QVERIFY(!frame::block(0, 10, 65536, QByteArray(1, '\x55')));
    // The longest frame is 255 data bytes plus 7 framing bytes. Five come before the data
    // (address, function, two start bytes and the length byte) and two CRC bytes come after.
    const auto longest = frame::block(0, 10, -4096, QByteArray(255, '\x55'));
    QVERIFY(longest);
    QCOMPARE(longest->size(), 255 + 7);
    // Index 4 is the length byte.
    QCOMPARE(std::uint8_t(longest->at(4)), 255);
    QVERIFY(frame::crc_matches(*longest));
}

void FramesTest::start_field_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");

    // Negative starts map to their 16-bit two's complement, so -1 and 65535 both give FF FF.
    QTest::newRow("-4096") << -4096 << true << 0xF0 << 0x00;
    QTest::newRow("-1") << -1 << true << 0xFF << 0xFF;
    QTest::newRow("-32768") << -32768 << true << 0x80 << 0x00;
    QTest::newRow("0") << 0 << true << 0x00 << 0x00;
    QTest::newRow("21") << 21 << true << 0x00 << 0x15;
    QTest::newRow("65535") << 65535 << true << 0xFF << 0xFF;
    // On invalid rows hi and lo are placeholders, because start_field only checks them when a
    // value comes back.
    QTest::newRow("65536") << 65536 << false << 0 << 0;
    QTest::newRow("-32769") << -32769 << false << 0 << 0;
}

void FramesTest::start_field()
{
    QFETCH(int, start);
    QFETCH(bool, valid);
    QFETCH(int, hi);
    QFETCH(int, lo);
    const auto field = frame::start_field(start);
    QCOMPARE(field.has_value(), valid);
    if (valid) {
        QCOMPARE(int(field->hi), hi);
        QCOMPARE(int(field->lo), lo);
    }
}

void FramesTest::crc_register_matches_reference()
{
    QRandomGenerator random(418); // fixed seed: a failure can be replayed
    for (int n = 0; n < 300; ++n) {
        // bounded(0, 64) excludes 64, so lengths run from 0 to 63 and include the empty input.
        QByteArray bytes(int(random.bounded(0, 64)), '\0');
        for (char& c : bytes)
            c = char(random.bounded(256));
        frame::CrcRegister reg;
        for (char c : bytes)
            reg.Calc_CRC(std::uint8_t(c));
        const std::uint16_t expected = reference_crc(bytes);
        QCOMPARE(reg.value(), expected);
        // The value is checked whole and by halves: CRC_Hi must hold the upper byte and CRC_Lo the
        // lower.
        QCOMPARE(int(reg.CRC_Hi), expected >> 8);
        QCOMPARE(int(reg.CRC_Lo), expected & 0xFF);
        QCOMPARE(frame::crc16(bytes), expected);
        // An empty input is excused from the round trip, since crc_matches refuses a frame of only
        // two bytes, as the "two bytes" row of crc_matches_data shows.
        QVERIFY(frame::crc_matches(frame::with_crc(bytes)) || bytes.isEmpty());
    }
}

// crc16 steps a byte at a time through a table; the register steps bit by
// bit. One table step equals eight bit steps from every register value with
// every byte (so the two agree on every input, of any length), and crc16
// equals the register on every 1- and 2-byte input.
void FramesTest::crc_table_equals_bitwise_register()
{
    // 65536 register values times 256 bytes is 16,777,216 single steps. A mismatch fails at once
    // with a message naming the register, the byte and both results in hex, and a passing step
    // records nothing.
    for (unsigned value = 0; value <= 0xFFFF; ++value) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            // The register is built from its high byte, then its low byte, matching CRC_Hi and
            // CRC_Lo.
            frame::CrcRegister reg{std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)};
            reg.Calc_CRC(std::uint8_t(byte));
            const std::uint16_t table = frame::crc_step(std::uint16_t(value), std::uint8_t(byte));
            if (table != reg.value())
                QFAIL(qPrintable(QString("register %1, byte %2: table %3, bit by bit %4")
                                     .arg(value, 4, 16, QChar('0'))
                                     .arg(byte, 2, 16, QChar('0'))
                                     .arg(table, 4, 16, QChar('0'))
                                     .arg(reg.value(), 4, 16, QChar('0'))));
        }
    }

    // bitwise runs a fresh register over the bytes. It is the path crc16 is held to for short
    // inputs.
    const auto bitwise = [](QByteArrayView bytes) {
        frame::CrcRegister reg;
        for (char c : bytes)
            reg.Calc_CRC(std::uint8_t(c));
        return reg.value();
    };
    // With no bytes, crc16 returns its starting value unchanged.
    QCOMPARE(frame::crc16({}), frame::crc_initial);
    // All 256 single bytes and all 65,536 byte pairs are compared.
    for (int a = 0; a < 256; ++a) {
        const char one[] = {char(a)};
        QCOMPARE(frame::crc16(QByteArrayView(one, 1)), bitwise(QByteArrayView(one, 1)));
        for (int b = 0; b < 256; ++b) {
            const char two[] = {char(a), char(b)};
            if (frame::crc16(QByteArrayView(two, 2)) != bitwise(QByteArrayView(two, 2)))
                QFAIL(qPrintable(QString("bytes %1 %2").arg(a).arg(b)));
        }
    }
}

// The published check value of CRC-16/MODBUS.
void FramesTest::crc_check_value()
{
    QCOMPARE(frame::crc16(QByteArrayView("123456789")), std::uint16_t(0x4B37));
    // After a step, reset must bring the register back to 0xFFFF, the same start that
    // reference_crc uses.
    frame::CrcRegister reg;
    reg.Calc_CRC(0x01);
    reg.reset();
    QCOMPARE(reg.value(), std::uint16_t(0xFFFF));
}

void FramesTest::crc_matches_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("matches");

    // The order of the CRC bytes matters: the correct frame passes, while the same bytes swapped
    // fail.
    QTest::newRow("first read request") << hex("0103000000158405") << true;
    QTest::newRow("CRC bytes swapped") << hex("0103000000150584") << false;
    QTest::newRow("command, CRC bytes swapped") << hex("0009F00000001AEF") << false;
    QTest::newRow("one byte changed") << hex("0103000100158405") << false;
    // Frames of zero or two bytes fail even though FFFF is the CRC of no data, so crc_matches
    // needs data ahead of the CRC.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("two bytes") << hex("FFFF") << false;
    QTest::newRow("one byte and its CRC") << frame::with_crc(hex("01")) << true;
}

void FramesTest::crc_matches()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, matches);
    QCOMPARE(frame::crc_matches(frame), matches);
}

void FramesTest::crc_detects_every_single_bit_error()
{
    // The 8-byte first-read frame gives 64 bits, and each is flipped alone in a fresh copy.
    const QByteArray good = frame::with_crc(hex("010300000015"));
    for (int i = 0; i < good.size() * 8; ++i) {
        QByteArray bad = good;
        // Bit i sits in byte i / 8 at position i % 8. For example, i = 13 flips bit 5 of byte 1.
        bad[i / 8] = char(bad[i / 8] ^ (1 << (i % 8)));
        QVERIFY2(!frame::crc_matches(bad), qPrintable(QString("bit %1").arg(i)));
    }
}

// The reply length each exchange waits for comes from its request.
void FramesTest::expected_reply_length_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("length");
    // Register reads fit 5 + 2 × count: 21 registers give 47 bytes and 20 give 45.
    QTest::newRow("registers 0 to 20") << hex("0103000000158405") << 47;
    QTest::newRow("registers 21 to 40") << hex("0103001500145401") << 45;
    // A command expects an 8-byte reply. A block write whose length byte matches its data expects
    // as many bytes as it sent, 21 here.
    QTest::newRow("command") << hex("0009F00000012EDA") << 8;
    QTest::newRow("block of 14") << hex("000AF0000E010000000000000000000000E803C309") << 21;
    // A length byte of 0F against 14 data bytes, the function 06, or a single byte all give 0,
    // meaning no reply length is known.
    QTest::newRow("block, wrong n") << hex("000AF0000F010000000000000000000000E803C309") << 0;
    QTest::newRow("other function") << hex("0106000000018405") << 0;
    QTest::newRow("one byte") << hex("01") << 0;
}

void FramesTest::expected_reply_length()
{
    QFETCH(QByteArray, request);
    QFETCH(int, length);
    QCOMPARE(frame::expected_reply_length(request), length);
}

QTEST_APPLESS_MAIN(FramesTest)
#include "tst_frames.moc"
