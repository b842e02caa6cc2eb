// The decoded status sample: exact decimal texts, one recorded row worked out
// by hand from a pair of replies, and the quoting of recorded cells.

#include "monitor/status_sample.h"

#include <QTest>

using namespace qrw;

namespace {

// A reply to a read of holding registers from register start, registers high
// byte first, a CRC that is not looked at.
QByteArray reply(int start, int count, const QList<std::pair<int, int>>& registers)
{
    // Same layout as the register tests' replies: address 1, function 3, byte count, registers
    // high byte first, then two zero CRC bytes.
    QByteArray bytes(5 + 2 * count, '\0');
    bytes[0] = 1;
    bytes[1] = 3;
    bytes[2] = char(2 * count);
    for (const auto& [r, value] : registers) {
        bytes[3 + 2 * (r - start)] = char(value >> 8);
        bytes[4 + 2 * (r - start)] = char(value & 0xFF);
    }
    return bytes;
}

} // namespace

class StatusSampleTest : public QObject {
    Q_OBJECT
private slots:
    void decimal_text_data();
    void decimal_text();
    void one_recorded_row();
    void refused_replies_give_no_sample();
    void csv_quoting_data();
    void csv_quoting();
};

// A Decimal is an integer scaled by 10^decimals: text() keeps every decimal, plain_text() drops
// trailing zeros and a bare point, and value() gives the double.
void StatusSampleTest::decimal_text_data()
{
    QTest::addColumn<qint64>("scaled");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<double>("value");

    QTest::newRow("24.15") << qint64(2415) << 2 << "24.15"
                           << "24.15" << 24.15;
    QTest::newRow("-0.1") << qint64(-1) << 1 << "-0.1"
                          << "-0.1" << -0.1;
    // Zero has no minus sign; its plain form drops ".0" to give "0".
    QTest::newRow("zero has no sign") << qint64(0) << 1 << "0.0"
                                      << "0" << 0.0;
    QTest::newRow("-0.01") << qint64(-1) << 2 << "-0.01"
                           << "-0.01" << -0.01;
    QTest::newRow("-5.0") << qint64(-50) << 1 << "-5.0"
                          << "-5" << -5.0;
    QTest::newRow("2.50 plain") << qint64(250) << 2 << "2.50"
                                << "2.5" << 2.5;
    QTest::newRow("whole") << qint64(65535) << 0 << "65535"
                           << "65535" << 65535.0;
    QTest::newRow("3276.8") << qint64(32768) << 1 << "3276.8"
                            << "3276.8" << 3276.8;
    QTest::newRow("-3276.7") << qint64(-32767) << 1 << "-3276.7"
                             << "-3276.7" << -3276.7;
    // The product of two 65535 registers, Time times Mult in hundredths, needs 64 bits.
    QTest::newRow("42948362.25") << qint64(4294836225) << 2 << "42948362.25"
                                 << "42948362.25" << 42948362.25;
    // The qint64 minimum has no positive counterpart in qint64, yet its text must still be exact.
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << 0 << "-9223372036854775808"
                               << "-9223372036854775808" << -9223372036854775808.0;
}

void StatusSampleTest::decimal_text()
{
    QFETCH(qint64, scaled);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QFETCH(double, value);
    const Decimal d{scaled, decimals};
    QCOMPARE(d.text(), text);
    QCOMPARE(d.plain_text(), plain);
    // QCOMPARE on doubles is a fuzzy comparison, so 24.15 matches despite binary rounding.
    QCOMPARE(d.value(), value);
}

// A tick's pair of replies, its sample and its recorded row, worked out by hand.
void StatusSampleTest::one_recorded_row()
{
    // Register 1 at 65535 gives -0.1mA; register 20 at 0xFF12 lights UP and VIN EN, because the
    // high byte is ignored.
    const QByteArray first = reply(first_read_start, first_read_count,
                                   {{0, 250},
                                    {1, 65535},
                                    {2, 500},
                                    {3, 2415},
                                    {5, 15},
                                    {7, 11},
                                    {9, 2},
                                    {11, 83},
                                    {13, 100},
                                    {19, 11},
                                    {20, 0xFF12}});
    // Register 40 is set as well, so the test can check where the last register lands.
    const QByteArray second = reply(second_read_start, second_read_count, {{27, 1000}, {40, 7}});
    auto sample = decode_status(first, second);
    QVERIFY(sample);
    // first is indexed from register 0 and second from second_read_start, so register 27 is at 6
    // and register 40 at 19.
    QCOMPARE(sample->first[20], 0xFF12);
    QCOMPARE(sample->second[6], 1000);
    QCOMPARE(sample->second[19], 7);
    QCOMPARE(sample->coefficient, 1000);

    // The window's texts come with the sample.
    QCOMPARE(sample->texts.output_current, "-0.1mA");
    // Time 15 and Mult 11 give 165 hundredths, so 1.65s; Preset 2 gives 0.2 - 5 = -4.8V.
    QCOMPARE(sample->texts.time, "1.5s(1.65s)");
    QCOMPARE(sample->texts.preset, "2%(-4.8V)");
    QCOMPARE(sample->texts.limit, "83%((-9.0)V-(-0.7)V)");

    // Time, port and address are not in the replies; they are filled in here before the row is
    // built.
    sample->time = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45));
    sample->port = 3;
    sample->address = 17;
    const QStringList cells = status_csv_cells(*sample);
    QCOMPARE(cells.size(), status_csv_header().size());
    QCOMPARE(csv_line(status_csv_header()),
             "Timestamp,Port,Address,Vout (V),Iout (mA),PWM (%),DC input (V),Time (s),Mult,"
             "Preset (%),Preset (V),PWM setting (%),Limit (%),Limit lower (V),Limit upper (V),"
             "UP,DOWN,PRESET,VIN EN,Version,Coefficient");
    // The row has numbers without units and keeps the texts' decimals (25.0). Lamps are 1 or 0 in
    // header order, and the version drops its "V".
    QCOMPARE(csv_line(cells), "2024-03-05T14:07:09.045,3,17,25.0,-0.1,50.0,24.15,1.5,1.1,"
                              "2,-4.8,100,83,-9.0,-0.7,1,0,0,1,1.1,1000");
}

void StatusSampleTest::refused_replies_give_no_sample()
{
    const QByteArray first = reply(first_read_start, first_read_count, {});
    const QByteArray second = reply(second_read_start, second_read_count, {});
    QVERIFY(decode_status(first, second));
    // A reply one byte short on either side, or a coefficient of 32768 or more, gives no sample.
    QVERIFY(!decode_status(first.chopped(1), second));
    QVERIFY(!decode_status(first, second.chopped(1)));
    QVERIFY(!decode_status(first, reply(second_read_start, second_read_count, {{27, 32768}})));
}

void StatusSampleTest::csv_quoting_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("line");

    // A cell is quoted only for a comma, a quote or a line break, and quotes inside it are
    // doubled; a space alone needs no quotes.
    QTest::newRow("plain") << QStringList{"1", "-0.1", "a b"} << "1,-0.1,a b";
    QTest::newRow("comma") << QStringList{"1,5", "x"} << "\"1,5\",x";
    QTest::newRow("quote") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("line breaks") << QStringList{"a\nb", "c\rd"} << "\"a\nb\",\"c\rd\"";
    // Two empty cells give a lone comma; no cells give an empty line.
    QTest::newRow("empty cells") << QStringList{"", ""} << ",";
    QTest::newRow("no cells") << QStringList{} << "";
}

void StatusSampleTest::csv_quoting()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, line);
    QCOMPARE(csv_line(cells), line);
}

QTEST_APPLESS_MAIN(StatusSampleTest)
#include "tst_status_sample.moc"
