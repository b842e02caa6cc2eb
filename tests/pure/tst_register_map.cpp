// Register decoding: replies of the two poll reads, built byte by byte, turn
// into the texts, lamps and coefficient the window shows.

#include "monitor/register_map.h"

#include <QTest>
#include <algorithm>
#include <cstdlib>

using namespace qrw;

namespace {

// A reply to a read of holding registers from register start: address,
// function, byte count, the registers high byte first, a CRC (not looked at).
class Reply {
public:
    // The frame is 3 header bytes, 2 bytes per register and 2 CRC bytes left at zero, so a reply
    // of 2 registers is 9 bytes long and every register starts out as 0.
    Reply(int start, int count) : start_(start), bytes_(5 + 2 * count, '\0')
    {
        // Slave address 1 and function 3; the byte count field holds 2 * count in one byte.
        bytes_[0] = 1;
        bytes_[1] = 3;
        bytes_[2] = char(2 * count);
    }
    // r is the register's own number, not its place in the reply: with start 21, r = 27 lands on
    // bytes 3 + 12 = 15 and 16, high byte first. Returning *this lets several registers be set in
    // one chained expression.
    Reply& set(int r, int value)
    {
        bytes_[3 + 2 * (r - start_)] = char(value >> 8);
        bytes_[4 + 2 * (r - start_)] = char(value & 0xFF);
        return *this;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    // Number of the first register in the reply; set() subtracts it to find a register's bytes.
    int start_;
    QByteArray bytes_;
};

// Builds a zeroed reply over the same register range the decoder reads, so these tests follow the
// constants in register_map.h.
Reply first_reply()
{
    return Reply(first_read_start, first_read_count);
}

Reply second_reply()
{
    return Reply(second_read_start, second_read_count);
}

// The text of one label by its name in StatusTexts.
QString field(const StatusTexts& t, const QString& name)
{
    // Maps a label name to a pointer to a StatusTexts member, so data rows can name the label to
    // check as plain text.
    const std::pair<const char*, const QString StatusTexts::*> fields[] = {
        {"dc_input", &StatusTexts::dc_input},
        {"output_voltage", &StatusTexts::output_voltage},
        {"output_current", &StatusTexts::output_current},
        {"output_pwm", &StatusTexts::output_pwm},
        {"time", &StatusTexts::time},
        {"mult", &StatusTexts::mult},
        {"preset", &StatusTexts::preset},
        {"limit", &StatusTexts::limit},
        {"pwm_setting", &StatusTexts::pwm_setting},
        {"version", &StatusTexts::version},
    };
    for (const auto& [key, member] : fields) {
        if (name == QLatin1String(key))
            return t.*member;
    }
    // An unknown name gives a text no expected value equals, so a misspelt label in a row fails
    // the comparison.
    return QStringLiteral("<no field %1>").arg(name);
}

} // namespace

// Each *_data slot defines rows and QtTest runs the slot of the same name once per row.
class RegisterMapTest : public QObject {
    Q_OBJECT
private slots:
    void register_values_data();
    void register_values();
    void texts_data();
    void texts();
    void all_zero_reply();
    void input_lamps_data();
    void input_lamps();
    void coefficient_data();
    void coefficient();
    void short_replies_refused();
    void any_bytes_decode();
    void preset_and_limit_over_the_whole_range();
};

// Each row gives a register word and its expected unsigned and signed readings.
void RegisterMapTest::register_values_data()
{
    QTest::addColumn<int>("word");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("s");

    QTest::newRow("0") << 0 << 0.0 << 0.0;
    QTest::newRow("32767") << 32767 << 32767.0 << 32767.0;
    // The signed reading is not plain two's complement: 32768 stays 32768, and only words above it
    // become word - 65536, as 32769 gives -32767 and 65436 gives -100.
    QTest::newRow("32768 stays positive") << 32768 << 32768.0 << 32768.0;
    QTest::newRow("32769") << 32769 << 32769.0 << -32767.0;
    QTest::newRow("65436") << 65436 << 65436.0 << -100.0;
    QTest::newRow("65535") << 65535 << 65535.0 << -1.0;
}

void RegisterMapTest::register_values()
{
    QFETCH(int, word);
    QFETCH(double, u);
    QFETCH(double, s);
    // Splits the word the way a reply carries it: 65436 gives hi 255 and lo 156.
    const auto hi = std::uint8_t(word >> 8);
    const auto lo = std::uint8_t(word & 0xFF);
    QCOMPARE(unsigned_value(hi, lo), u);
    QCOMPARE(signed_value(hi, lo), s);
}

// Each row sets a few registers of an otherwise zero first reply and checks
// one label: a register read from the wrong bytes shows up as a wrong text.
void RegisterMapTest::texts_data()
{
    // A flat list of pairs, register number then value; the other registers stay zero.
    QTest::addColumn<QList<int>>("registers"); // register, value, register, value, ...
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, QList<int> registers, const char* label,
                        const char* expected) {
        QTest::newRow(name) << registers << QString(label) << QString(expected);
    };
    // Register 0 is read signed and in tenths: 250 gives 25.0V, and 65436 gives -100 tenths, so
    // -10.0V.
    row("Vout 250", {0, 250}, "output_voltage", "25.0V");
    row("Vout 65436", {0, 65436}, "output_voltage", "-10.0V");
    row("Vout 32768", {0, 32768}, "output_voltage", "3276.8V");
    row("Vout 32769", {0, 32769}, "output_voltage", "-3276.7V");
    row("Iout 1234", {1, 1234}, "output_current", "123.4mA");
    row("PWM 500", {2, 500}, "output_pwm", "50.0%");
    row("PWM 65535", {2, 65535}, "output_pwm", "-0.1%");
    // Register 3 is signed hundredths with no unit: 65535 reads as -1, so -0.01.
    row("DC 2400", {3, 2400}, "dc_input", "24.00");
    row("DC 65535", {3, 65535}, "dc_input", "-0.01");
    row("DC 2415", {3, 2415}, "dc_input", "24.15");
    row("Mult 20", {7, 20}, "mult", "2.0");
    row("Mult 15", {7, 15}, "mult", "1.5");
    row("Mult 11", {7, 11}, "mult", "1.1");
    // In brackets is Time times Mult, with both in tenths, so the product is in hundredths and
    // trailing zeros are dropped: 15 * 20 = 300 gives 3s, 15 * 15 = 225 gives 2.25s, and 3 * 11 =
    // 33 gives 0.33s.
    row("Time 15, Mult 20", {5, 15, 7, 20}, "time", "1.5s(3s)");
    row("Time 15, Mult 15", {5, 15, 7, 15}, "time", "1.5s(2.25s)");
    row("Time 3, Mult 11", {5, 3, 7, 11}, "time", "0.3s(0.33s)");
    row("Time 15, Mult 0", {5, 15}, "time", "1.5s(0s)");
    // Time and Mult are read unsigned here: 65535 * 65535 = 4294836225 hundredths, which is more
    // than a 32-bit int holds.
    row("Time uses the Mult shown, 65535", {5, 65535, 7, 65535}, "time", "6553.5s(42948362.25s)");
    // The voltage is R / 10 - 5 with a trailing .0 dropped: 75 gives 2.5V, 50 gives 0V and 0 gives
    // -5V.
    row("Preset 75", {9, 75}, "preset", "75%(2.5V)");
    row("Preset 73", {9, 73}, "preset", "73%(2.3V)");
    row("Preset 50", {9, 50}, "preset", "50%(0V)");
    row("Preset 0", {9, 0}, "preset", "0%(-5V)");
    // The ends are P - L/20 V and P + L/20 V: at P = 2.5V, L = 40 takes 2V off each side, so 0.5V
    // to 4.5V.
    row("Limit 40 at 75", {9, 75, 11, 40}, "limit", "40%((0.5)V-(4.5)V)");
    // P = -5V, so the ends are -15V, clamped to -10.0, and 5.0.
    row("Limit 200 at 0", {9, 0, 11, 200}, "limit", "200%((-10.0)V-(5.0)V)");
    // At P = 0 the ends are ±0.05V, ±0.15V and ±0.25V, and the halves round away from zero to 0.1,
    // 0.2 and 0.3.
    row("Limit 1 at 50", {9, 50, 11, 1}, "limit", "1%((-0.1)V-(0.1)V)");
    row("Limit 3 at 50", {9, 50, 11, 3}, "limit", "3%((-0.2)V-(0.2)V)");
    row("Limit 5 at 50", {9, 50, 11, 5}, "limit", "5%((-0.3)V-(0.3)V)");
    // At P = 25V the lower end is only clamped from below, so it stays at 25.0 while the upper end
    // is clamped to 10.0.
    row("Limit 0 at 300", {9, 300, 11, 0}, "limit", "0%((25.0)V-(10.0)V)");
    row("Limit 0 at 0", {11, 0}, "limit", "0%((-5.0)V-(-5.0)V)");
    // Preset voltages and Limit ends in exact tenths (worked out by hand):
    // no binary noise in P, and halves of the Limit ends away from zero.
    row("Preset 51", {9, 51}, "preset", "51%(0.1V)");
    row("Preset 49", {9, 49}, "preset", "49%(-0.1V)");
    // Preset is read unsigned: 6553.5 - 5 = 6548.5V.
    row("Preset 65535", {9, 65535}, "preset", "65535%(6548.5V)");
    row("Limit 1 at 51", {9, 51, 11, 1}, "limit", "1%((0.1)V-(0.2)V)");
    // P = -4.8V; the ends are -8.95V and -0.65V, which round away from zero to -9.0 and -0.7.
    row("Limit 83 at 2", {9, 2, 11, 83}, "limit", "83%((-9.0)V-(-0.7)V)");
    row("Limit 99 at 0", {9, 0, 11, 99}, "limit", "99%((-10.0)V-(-0.1)V)");
    row("Limit 101 at 1", {9, 1, 11, 101}, "limit", "101%((-10.0)V-(0.2)V)");
    row("Limit 1 at 49", {9, 49, 11, 1}, "limit", "1%((-0.2)V-(-0.1)V)");
    // Limit is read unsigned, so 65535 clamps both ends.
    row("Limit 65535 at 0", {9, 0, 11, 65535}, "limit", "65535%((-10.0)V-(10.0)V)");
    row("Limit 0 at 65535", {9, 65535, 11, 0}, "limit", "0%((6548.5)V-(10.0)V)");
    // The lower end is 6548.5 - 3276.75 = 3271.75V, rounded to 3271.8; the upper end is clamped to
    // 10.0.
    row("Limit 65535 at 65535", {9, 65535, 11, 65535}, "limit", "65535%((3271.8)V-(10.0)V)");
    // P = 10V: the lower end 9.95 rounds up to 10.0, and the upper end 10.05 is clamped.
    row("Limit 1 at 150", {9, 150, 11, 1}, "limit", "1%((10.0)V-(10.0)V)");
    row("Limit 1 at 149", {9, 149, 11, 1}, "limit", "1%((9.9)V-(10.0)V)");
    row("Limit 2000 at 400", {9, 400, 11, 2000}, "limit", "2000%((-10.0)V-(10.0)V)");
    row("PWM setting 100", {13, 100}, "pwm_setting", "100%");
    row("PWM setting 65535", {13, 65535}, "pwm_setting", "65535%");
    // Register 19 shows tens and units as major and minor: 11 gives V1.1.
    row("version 11", {19, 11}, "version", "V1.1");
    row("version 0", {19, 0}, "version", "V0.0");
}

void RegisterMapTest::texts()
{
    QFETCH(QList<int>, registers);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    Reply reply = first_reply();
    // The i + 1 guard stops at a register with no value if a row's list has odd length.
    for (qsizetype i = 0; i + 1 < registers.size(); i += 2)
        reply.set(registers[i], registers[i + 1]);
    const auto texts = decode_first_read(reply.bytes());
    QVERIFY(texts);
    QCOMPARE(field(*texts, label), expected);
}

// A reply that is all zero bytes still decodes: -5V comes from the preset offset, both Limit ends
// equal P because L is 0, and no lamp is lit.
void RegisterMapTest::all_zero_reply()
{
    const auto t = decode_first_read(first_reply().bytes());
    QVERIFY(t);
    QCOMPARE(t->dc_input, "0.00");
    QCOMPARE(t->output_voltage, "0.0V");
    QCOMPARE(t->output_current, "0.0mA");
    QCOMPARE(t->output_pwm, "0.0%");
    QCOMPARE(t->time, "0.0s(0s)");
    QCOMPARE(t->mult, "0.0");
    QCOMPARE(t->preset, "0%(-5V)");
    QCOMPARE(t->limit, "0%((-5.0)V-(-5.0)V)");
    QCOMPARE(t->pwm_setting, "0%");
    QCOMPARE(t->version, "V0.0");
    QCOMPARE(t->inputs, InputLamps{});
}

// Only the low byte of register 20 drives the lamps: bit 1 is UP (out1), bit 3 is DOWN (out2), bit
// 2 is PRESET (out3) and bit 4 is VIN EN (out4). So 0x0012 lights out1 and out4, and bits 0, 5, 6
// and 7 and the high byte light nothing.
void RegisterMapTest::input_lamps_data()
{
    QTest::addColumn<int>("reg20");
    QTest::addColumn<bool>("out1");
    QTest::addColumn<bool>("out2");
    QTest::addColumn<bool>("out3");
    QTest::addColumn<bool>("out4");

    QTest::newRow("0x0012: UP and VIN EN") << 0x0012 << true << false << false << true;
    QTest::newRow("0xFF01: none") << 0xFF01 << false << false << false << false;
    QTest::newRow("0x001E: all four") << 0x001E << true << true << true << true;
    QTest::newRow("0x0008: DOWN") << 0x0008 << false << true << false << false;
    QTest::newRow("0x0004: PRESET") << 0x0004 << false << false << true << false;
    QTest::newRow("0x00E1: bits not shown") << 0x00E1 << false << false << false << false;
    QTest::newRow("0x1E00: high byte ignored") << 0x1E00 << false << false << false << false;
}

void RegisterMapTest::input_lamps()
{
    QFETCH(int, reg20);
    QFETCH(bool, out1);
    QFETCH(bool, out2);
    QFETCH(bool, out3);
    QFETCH(bool, out4);
    const auto t = decode_first_read(first_reply().set(20, reg20).bytes());
    QVERIFY(t);
    QCOMPARE(t->inputs, (InputLamps{out1, out2, out3, out4}));
}

// Register 27 is accepted from 0 to 32767; 32768 and above give no coefficient.
void RegisterMapTest::coefficient_data()
{
    QTest::addColumn<int>("reg27");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("1000") << 1000 << true;
    QTest::newRow("0") << 0 << true;
    QTest::newRow("32767") << 32767 << true;
    QTest::newRow("32768") << 32768 << false;
    QTest::newRow("65535") << 65535 << false;
}

void RegisterMapTest::coefficient()
{
    QFETCH(int, reg27);
    QFETCH(bool, accepted);
    Reply reply = second_reply();
    // Registers 26 and 28 are set to 0xFFFF, so a decoder that read a neighbour's bytes would
    // refuse the value or return a wrong one.
    reply.set(26, 0xFFFF).set(28, 0xFFFF).set(coefficient_register, reg27);
    const auto c = decode_coefficient(reply.bytes());
    QCOMPARE(c.has_value(), accepted);
    if (accepted)
        QCOMPARE(int(*c), reg27);
}

void RegisterMapTest::short_replies_refused()
{
    // A reply one byte short of full length, or an empty one, must give no result.
    QVERIFY(!decode_first_read(first_reply().bytes().first(first_reply_length - 1)));
    QVERIFY(!decode_first_read(QByteArray()));
    QVERIFY(!decode_coefficient(second_reply().bytes().first(second_reply_length - 1)));
    QVERIFY(!decode_coefficient(QByteArray()));
    // These checks tie Reply's 5 + 2 * count layout to the length constants, so the truncations
    // above are exactly one byte short.
    QCOMPARE(first_reply().bytes().size(), first_reply_length);
    QCOMPARE(second_reply().bytes().size(), second_reply_length);
}

// Every register at every extreme byte pattern still gives a full set of texts.
void RegisterMapTest::any_bytes_decode()
{
    // Each of the 256 byte values fills the whole reply, including address, function and CRC;
    // decoding must still succeed, so those bytes may not make it fail.
    for (int b = 0; b < 256; ++b) {
        const QByteArray reply(first_reply_length, char(b));
        const auto t = decode_first_read(reply);
        QVERIFY(t);
        // A non-empty text without 'e' means no label fell back to exponent notation, even for
        // large values like 42948362.25.
        for (const QString& text :
             {t->dc_input, t->output_voltage, t->output_current, t->output_pwm, t->time, t->mult,
              t->preset, t->limit, t->pwm_setting, t->version})
            QVERIFY2(!text.isEmpty() && !text.contains('e'), qPrintable(text));
        // Every byte of register 27 is b, so the word is below 32768 just when b < 128.
        QCOMPARE(decode_coefficient(QByteArray(second_reply_length, char(b))).has_value(), b < 128);
    }
}

// Every Preset register against every Limit register of the dial's range and
// beyond, compared with a reference in twentieths of a volt: P = R / 10 - 5 is
// 2(R - 50) twentieths, the half window L x 5 / 100 is L twentieths; each end
// is clamped at -10 V / 10 V, then an odd count of twentieths is a half that
// goes away from zero.
void RegisterMapTest::preset_and_limit_over_the_whole_range()
{
    // Formats a count of tenths. The sign comes from t itself because integer division truncates:
    // -5 / 10 is 0, so -5 must give "-0.5".
    const auto tenths = [](int t) {
        return QStringLiteral("%1%2.%3")
            .arg(QLatin1String(t < 0 ? "-" : ""))
            .arg(std::abs(t) / 10)
            .arg(std::abs(t) % 10);
    };
    // Halves a count of twentieths and rounds odd counts away from zero: 3 gives 2, -3 gives -2
    // and 4 gives 2.
    const auto to_tenths = [](int twentieths) {
        const int magnitude = (std::abs(twentieths) + 1) / 2;
        return twentieths < 0 ? -magnitude : magnitude;
    };
    QList<int> presets;
    QList<int> limits;
    // The grid is presets 0..110 and limits 0..210, plus edge values, which makes 119 * 213 pairs.
    for (int v = 0; v <= 110; ++v)
        presets << v;
    for (int v = 0; v <= 210; ++v)
        limits << v;
    // 149, 150 and 151 bracket P = 10V, where the upper end meets the clamp; 32767, 32768 and
    // 65535 check the unsigned reading.
    presets << 149 << 150 << 151 << 250 << 300 << 32767 << 32768 << 65535;
    limits << 32768 << 65535;
    for (int r : presets) {
        for (int l : limits) {
            const auto t = decode_first_read(first_reply().set(9, r).set(11, l).bytes());
            QVERIFY(t);
            // R / 10 - 5 is (R - 50) tenths; the trailing ".0" is dropped to match texts such as
            // "50%(0V)".
            QString volts = tenths(r - 50);
            if (volts.endsWith(u".0"))
                volts.chop(2);
            const QString preset = QStringLiteral("%1%(%2V)").arg(r).arg(volts);
            const int p = 2 * (r - 50);
            const QString limit = QStringLiteral("%1%((%2)V-(%3)V)")
                                      .arg(l)
                                      .arg(tenths(to_tenths(std::max(p - l, -200))))
                                      .arg(tenths(to_tenths(std::min(p + l, 200))));
            // QFAIL with its own message names R and L, which a bare QCOMPARE inside the loop
            // would not report.
            if (t->preset != preset || t->limit != limit)
                QFAIL(qPrintable(QStringLiteral("R %1, L %2: %3 %4, expected %5 %6")
                                     .arg(r)
                                     .arg(l)
                                     .arg(t->preset, t->limit, preset, limit)));
        }
    }
}

QTEST_APPLESS_MAIN(RegisterMapTest)
#include "tst_register_map.moc"
