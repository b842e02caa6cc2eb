// Calibration arithmetic and the entry rules of the calibration box: the new
// coefficient, its range, its bytes in the block, the typing filter and what
// leaving the box makes of its text.

#include "calibration/coefficient.h"
#include "calibration/entry_rules.h"

#include <QTest>
#include <limits>

using namespace qrw;

// Each slot with a _data twin runs once per row of that table; the others are plain checks. All
// call the calibration helpers directly, with no window or link.
class CalibrationTest : public QObject {
    Q_OBJECT
private slots:
    void new_coefficient_data();
    void new_coefficient();
    void non_finite_inputs_refused();
    void range_data();
    void range();
    void block_bytes_data();
    void block_bytes();
    void key_filter();
    void leaving_the_box_data();
    void leaving_the_box();
};

// Rows give the shown reading, the current coefficient and the entered voltage. The new
// coefficient is entered / |shown| × coefficient, rounded to an integer, or nothing when it cannot
// be formed or does not fit 16 signed bits.
void CalibrationTest::new_coefficient_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("cal_coef");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("computed");
    QTest::addColumn<int>("expected");

    // 24 / 24.15 × 1000 = 993.79, which rounds to 994.
    QTest::newRow("24.15 shown, 24 entered") << "24.15" << 1000 << "24" << true << 994;
    QTest::newRow("entered equals shown") << "24.15" << 1000 << "24.15" << true << 1000;
    QTest::newRow("entered equals shown, other coefficient")
        << "23.87" << 1234 << "23.87" << true << 1234;
    // The sign of the shown reading is dropped, so -24.15 gives the same 994 as 24.15.
    QTest::newRow("negative shown counts by magnitude") << "-24.15" << 1000 << "24" << true << 994;
    QTest::newRow("exactly 700") << "10.00" << 1000 << "7" << true << 700;
    QTest::newRow("701") << "10.00" << 1000 << "7.01" << true << 701;
    QTest::newRow("1399") << "10.00" << 1000 << "13.99" << true << 1399;
    QTest::newRow("exactly 1400") << "10.00" << 1000 << "14" << true << 1400;
    // A zero entry is computed, giving 0; it is left to the range check to refuse it.
    QTest::newRow("entered 0 gives 0") << "24.15" << 1000 << "0" << true << 0;
    // Only the text before the slash counts: "5/2" reads as 5, and 5 / 10 × 1000 = 500.
    QTest::newRow("entered text cut at the slash") << "10.00" << 1000 << "5/2" << true << 500;
    // With shown 1 and coefficient 1 the result is the entry itself, so these two rows expose the
    // rounding: 994.5 goes to 994 and 995.5 to 996, ties to even.
    QTest::newRow("half to even, down") << "1" << 1 << "994.5" << true << 994;
    QTest::newRow("half to even, up") << "1" << 1 << "995.5" << true << 996;
    // 327.67 / 10 × 1000 = 32767 fits int16_t; 327.68 gives 32768, one past it, and is refused.
    QTest::newRow("largest 16-bit value") << "10.00" << 1000 << "327.67" << true << 32767;
    QTest::newRow("just past 16 bits") << "10.00" << 1000 << "327.68" << false << 0;
    QTest::newRow("far outside 16 bits") << "0.01" << 32767 << "500" << false << 0;
    // A shown value that is zero or not a number gives no ratio, so nothing is computed.
    QTest::newRow("shown 0, before the first poll") << "0" << 1000 << "24" << false << 0;
    QTest::newRow("shown 0.00") << "0.00" << 1000 << "24" << false << 0;
    QTest::newRow("shown not a number") << "---" << 1000 << "24" << false << 0;
    // A zero coefficient is refused outright rather than giving 0.
    QTest::newRow("coefficient 0") << "24.15" << 0 << "24" << false << 0;
    // Four hundred nines parse past the double range, so the result is refused.
    QTest::newRow("entered 400 digits") << "24.15" << 1000 << QString(400, '9') << false << 0;
    QTest::newRow("shown tiny, result infinite") << "1e-300" << 32767 << "1" << false << 0;
}

void CalibrationTest::new_coefficient()
{
    QFETCH(QString, shown);
    QFETCH(int, cal_coef);
    QFETCH(QString, entered);
    QFETCH(bool, computed);
    QFETCH(int, expected);
    // The text overload is called here; non_finite_inputs_refused calls the double overload.
    const auto c = qrw::new_coefficient(shown, std::int16_t(cal_coef), entered);
    QCOMPARE(c.has_value(), computed);
    if (computed)
        QCOMPARE(int(*c), expected);
}

// NaN or infinity in either voltage is refused. The last case overflows: 500 / 1e-310 is about
// 5e312, which is infinite as a double.
void CalibrationTest::non_finite_inputs_refused()
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(!qrw::new_coefficient(nan, 1000, 24.0));
    QVERIFY(!qrw::new_coefficient(inf, 1000, 24.0));
    QVERIFY(!qrw::new_coefficient(24.15, 1000, nan));
    QVERIFY(!qrw::new_coefficient(24.15, 1000, inf));
    QVERIFY(!qrw::new_coefficient(1e-310, 32767, 500.0));
}

// Only 701 to 1399 are accepted; both ends, 700 and 1400, are refused.
void CalibrationTest::range_data()
{
    QTest::addColumn<int>("coefficient");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("700") << 700 << false;
    QTest::newRow("701") << 701 << true;
    QTest::newRow("994") << 994 << true;
    QTest::newRow("1399") << 1399 << true;
    QTest::newRow("1400") << 1400 << false;
    // 0 and negatives fall below the range, so an entered 0 never reaches the module.
    QTest::newRow("0") << 0 << false;
    QTest::newRow("-1000") << -1000 << false;
    QTest::newRow("32767") << 32767 << false;
}

void CalibrationTest::range()
{
    QFETCH(int, coefficient);
    QFETCH(bool, accepted);
    QCOMPARE(coefficient_in_range(coefficient), accepted);
}

// Each coefficient becomes two bytes for the block, low byte first.
void CalibrationTest::block_bytes_data()
{
    QTest::addColumn<int>("coefficient");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");

    // 994 is 0x03E2: low byte 0xE2 (226), high byte 3.
    QTest::newRow("994") << 994 << 226 << 3;
    QTest::newRow("1000") << 1000 << 0xE8 << 0x03;
    QTest::newRow("701") << 701 << 0xBD << 0x02;
    QTest::newRow("1399") << 1399 << 0x77 << 0x05;
    QTest::newRow("768") << 768 << 0x00 << 0x03;
}

void CalibrationTest::block_bytes()
{
    QFETCH(int, coefficient);
    QFETCH(int, low);
    QFETCH(int, high);
    // CoefficientBytes is compared as a whole, so its equality operator must compare both bytes.
    QCOMPARE(coefficient_bytes(std::int16_t(coefficient)),
             (CoefficientBytes{std::uint8_t(low), std::uint8_t(high)}));
}

// Code 8 (backspace) passes, and so does each code from '.' to '9', which includes '/'. Every
// other code becomes 0.
void CalibrationTest::key_filter()
{
    QCOMPARE(txt_update_key_filter(8), 8);
    for (int code = '.'; code <= '9'; ++code)
        QCOMPARE(txt_update_key_filter(code), code);
    // 65536 + '5' is refused, so the filter does not cut codes to 16 bits before testing them.
    for (int code : std::initializer_list<int>{0, 7, 9, 13, 27, ' ', '+', ',', '-', ':', 'A', 'e',
                                               'E', 127, 255, 0x4E00, -1, 65536 + '5'})
        QCOMPARE(txt_update_key_filter(code), 0);
}

// Rows give the box text, the text the box is rewritten to on leaving it, and the voltage read
// from the same text.
void CalibrationTest::leaving_the_box_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<double>("voltage");

    QTest::newRow("initial 5.0") << "5.0"
                                 << "5" << 5.0;
    QTest::newRow("leading and trailing zeros") << "007.50"
                                                << "7.5" << 7.5;
    QTest::newRow("empty") << ""
                           << "0" << 0.0;
    // The number ends at the first slash or at a second full stop.
    QTest::newRow("slash cuts") << "5/2"
                                << "5" << 5.0;
    QTest::newRow("second full stop cuts") << "1.2.3"
                                           << "1.2" << 1.2;
    QTest::newRow("full stop alone") << "."
                                     << "0" << 0.0;
    QTest::newRow("fraction only") << ".5"
                                   << "0.5" << 0.5;
    QTest::newRow("slash first") << "/5"
                                 << "0" << 0.0;
    QTest::newRow("no letters") << "abc"
                                << "0" << 0.0;
    // Signs, letters and exponents are not part of the number: "-5" reads as 0 and "1e3" reads as
    // 1.
    QTest::newRow("no sign") << "-5"
                             << "0" << 0.0;
    QTest::newRow("no exponent") << "1e3"
                                 << "1" << 1.0;
    // 501 is kept, but 501.5 and anything larger rewrites the text to 220. The voltage column
    // still keeps the value that was typed.
    QTest::newRow("501 stays") << "501"
                               << "501" << 501.0;
    QTest::newRow("501.5 falls back") << "501.5"
                                      << "220" << 501.5;
    QTest::newRow("1000 falls back") << "1000"
                                     << "220" << 1000.0;
    // Seventeen digits are past the limit too, so the text falls back while the voltage keeps the
    // full double.
    QTest::newRow("17 digits fall back") << "12345678901234567"
                                         << "220" << 12345678901234567.0;
    QTest::newRow("400 digits fall back")
        << QString(400, '9') << "220" << std::numeric_limits<double>::infinity();
    // The rewritten text keeps 15 significant digits, rounded, while the voltage keeps full double
    // precision.
    QTest::newRow("15 significant digits") << "1.23456789012345678"
                                           << "1.23456789012346" << 1.23456789012345678;
}

void CalibrationTest::leaving_the_box()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(double, voltage);
    // Both helpers get the same raw text, so the rewritten text and the voltage are checked
    // against one input.
    QCOMPARE(txt_update_left(text), expected);
    QCOMPARE(entered_voltage(text), voltage);
}

QTEST_APPLESS_MAIN(CalibrationTest)
#include "tst_calibration.moc"
