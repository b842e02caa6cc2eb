// Number texts and the module address box: reading the number a text begins
// with, the plain decimal form, the fixed patterns, rounding, and the address
// rules built on them.

#include "common/address_rule.h"
#include "common/number_text.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace qrw;

namespace qrw {
// QTest finds this overload through the qrw namespace, so a failed QCOMPARE of two AddressBox
// values prints the text in quotes and the up-down value.
char* toString(const AddressBox& box)
{
    return QTest::toString(QStringLiteral("\"%1\", up-down %2").arg(box.text).arg(box.up_down));
}
} // namespace qrw

// Registering Pattern lets it serve as a QTest column type in format_pattern_data.
Q_DECLARE_METATYPE(qrw::Pattern)

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Exact comparison: a known answer is one double, not a neighbourhood.
bool same(double a, double b)
{
    // NaN never equals itself, so two NaNs are counted as the same here. 0.0 and -0.0 also compare
    // equal, which is why read_number checks the sign separately.
    return a == b || (std::isnan(a) && std::isnan(b));
}

QString digits(int count, char digit = '9')
{
    // Repeats one digit count times, for texts far longer than a double can hold.
    return QString(count, QChar::fromLatin1(digit));
}

} // namespace

// Slots with a _data twin are run once per row of that table.
class NumberTextTest : public QObject {
    Q_OBJECT
private slots:
    void read_number_data();
    void read_number();
    void plain_decimal_data();
    void plain_decimal();
    void plain_decimal_reads_back();
    void format_pattern_data();
    void format_pattern();
    void round_half_even_data();
    void round_half_even();
    void rounded_in_range_data();
    void rounded_in_range();

    void address_box_left_data();
    void address_box_left();
    void address_from_up_down_data();
    void address_from_up_down();
    void module_address_data();
    void module_address();
};

void NumberTextTest::read_number_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    // None of these texts has a digit before reading stops, so each result is 0.
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("exponent without mantissa") << "e5" << 0.0;
    QTest::newRow("whole") << "12" << 12.0;
    QTest::newRow("leading zeros") << "007.50" << 7.5;
    QTest::newRow("leading blank, trailing letters") << " 17x" << 17.0;
    // Blanks (space, tab, carriage return, line feed) are skipped anywhere in the number: after
    // the sign, between digits, around the point and around the exponent letter.
    QTest::newRow("tab and line breaks are blanks") << "\t\r\n5" << 5.0;
    QTest::newRow("blank inside") << "1 2" << 12.0;
    QTest::newRow("blanks around the point") << "1 . 5" << 1.5;
    QTest::newRow("minus") << "-5" << -5.0;
    QTest::newRow("plus") << "+5" << 5.0;
    QTest::newRow("blank after sign") << "- 5" << -5.0;
    // Only one sign is taken, and a second sign stops reading before any digit, giving 0.
    QTest::newRow("second sign ends") << "--5" << 0.0;
    QTest::newRow("fraction only") << ".5" << 0.5;
    QTest::newRow("negative fraction only") << "-.5" << -0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    // Reading stops at the first character that cannot continue the number and keeps what was read
    // so far.
    QTest::newRow("second point ends") << "12.5.3" << 12.5;
    QTest::newRow("slash ends") << "5/2" << 5.0;
    QTest::newRow("comma ends") << "1,5" << 1.0;
    QTest::newRow("hex prefix is no number") << "0x10" << 0.0;
    QTest::newRow("exponent E") << "1E3" << 1000.0;
    QTest::newRow("exponent e negative") << "1e-2" << 0.01;
    // D and d act as exponent letters, like E and e.
    QTest::newRow("exponent D") << "2D2" << 200.0;
    QTest::newRow("exponent d with plus") << "2d+2" << 200.0;
    QTest::newRow("exponent with blanks") << "1 e 2" << 100.0;
    // An exponent letter with no digits after it is dropped, and the mantissa stands alone.
    QTest::newRow("letter without exponent digits") << "1e" << 1.0;
    QTest::newRow("exponent sign without digits") << "1e+x" << 1.0;
    QTest::newRow("other letter ends") << "1f2" << 1.0;
    // Each result must be the nearest double to the decimal text, so 24.15 and 0.1 must equal the
    // same literals written in C++.
    QTest::newRow("correctly rounded") << "24.15" << 24.15;
    QTest::newRow("0.1") << "0.1" << 0.1;
    QTest::newRow("largest double")
        << "1.7976931348623157e308" << std::numeric_limits<double>::max();
    // 1.8e308 exceeds the largest double, so the result becomes infinity carrying the text's sign.
    QTest::newRow("just too large") << "1.8e308" << inf;
    QTest::newRow("too large negative") << "-1e400" << -inf;
    QTest::newRow("400 digits") << digits(400) << inf;
    QTest::newRow("huge exponent") << "1e99999999999999999999999" << inf;
    // Values below the smallest subnormal become zero. The sign check in read_number requires that
    // zero to be positive, even for a negative text.
    QTest::newRow("too small") << "1e-400" << 0.0;
    QTest::newRow("huge negative exponent") << "-1e-99999999999999999999999" << 0.0;
    QTest::newRow("smallest subnormal")
        << "4.9406564584124654e-324" << std::numeric_limits<double>::denorm_min();
    QTest::newRow("many zeros after the point") << "0." + digits(300, '0') + "1" << 1e-301;
    // 400 nines times 1e-400 is 1 minus 1e-400, whose nearest double is 1.0, not infinity or zero.
    QTest::newRow("long mantissa, negative exponent") << digits(400) + "e-400" << 1.0;
    // Only ASCII 0 to 9 count as digits. Other Unicode digits stop reading at once.
    QTest::newRow("arabic-indic digits are no digits") << QString::fromUtf8("\u0661\u0662") << 0.0;
    QTest::newRow("full-width digits are no digits") << QString::fromUtf8("\uFF11") << 0.0;
}

void NumberTextTest::read_number()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    const double actual = qrw::read_number(text);
    QVERIFY2(same(actual, expected), qPrintable(QString::number(actual, 'g', 17)));
    // A zero result must carry no minus sign, and same() above cannot tell the two zeros apart.
    QVERIFY2(!std::signbit(actual) || actual < 0, "zero reads without a sign");
}

void NumberTextTest::plain_decimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    // The plain form keeps at most 15 significant digits and never uses an exponent. Negative zero
    // is written 0, and non-finite values give an empty text.
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("negative whole") << -5.0 << "-5";
    QTest::newRow("2.25") << 2.25 << "2.25";
    // 0.1 + 0.2 is 0.30000000000000004 as a double. Cut to 15 significant digits it is
    // 0.300000000000000, and the trailing zeros are dropped.
    QTest::newRow("binary noise hidden") << 0.1 + 0.2 << "0.3";
    QTest::newRow("time 1.1 x 3 / 10") << 1.1 * 3 / 10 << "0.33";
    QTest::newRow("preset 7.3 - 5") << 7.3 - 5 << "2.3";
    QTest::newRow("rounded to 15 digits") << 1234567.8901234567 << "1234567.89012346";
    // 99999999999999.99 has 16 significant digits, and rounding to 15 carries through every nine
    // to 100000000000000.
    QTest::newRow("rounding carries") << 99999999999999.99 << "100000000000000";
    // Digits past the fifteenth are written as zeros: 123456789012345678 becomes
    // 123456789012346000.
    QTest::newRow("large, no exponent") << 123456789012345678.0 << "123456789012346000";
    QTest::newRow("1e20") << 1e20 << "100000000000000000000";
    QTest::newRow("small, no exponent") << 1e-7 << "0.0000001";
    QTest::newRow("small, 15 digits") << 0.000123456789012345678 << "0.000123456789012346";
    QTest::newRow("negative small") << -0.05 << "-0.05";
    QTest::newRow("infinity") << inf << "";
    QTest::newRow("negative infinity") << -inf << "";
    QTest::newRow("NaN") << not_a_number << "";
}

void NumberTextTest::plain_decimal()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(qrw::plain_decimal(value), expected);
}

// The extremes keep every digit in place: no exponent and no lost zeros.
void NumberTextTest::plain_decimal_reads_back()
{
    const QString largest = qrw::plain_decimal(std::numeric_limits<double>::max());
    // Rounded to 15 digits, the largest double is 179769313486232 followed by 294 zeros, 309
    // characters in all. That lies above the largest double, so it reads back as infinity.
    QCOMPARE(largest.size(), 309);
    QVERIFY(largest.startsWith("179769313486232000"));
    QVERIFY(same(qrw::read_number(largest), inf)); // 15 digits round it above the largest double

    const QString smallest = qrw::plain_decimal(std::numeric_limits<double>::denorm_min());
    // denorm_min has 323 zeros after the point before its first significant digit. Its 15-digit
    // form still reads back as the same subnormal.
    QCOMPARE(smallest, "0." + digits(323, '0') + "494065645841247");
    QVERIFY(same(qrw::read_number(smallest), std::numeric_limits<double>::denorm_min()));

    const QString negative = qrw::plain_decimal(-1e300);
    // -1e300 is written as a minus sign, a 1 and 300 zeros, and reads back to the same double.
    QCOMPARE(negative, "-1" + digits(300, '0'));
    QVERIFY(same(qrw::read_number(negative), -1e300));
}

void NumberTextTest::format_pattern_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<Pattern>("pattern");
    QTest::addColumn<QString>("expected");

    const auto two = Pattern::TwoDecimals;
    const auto one = Pattern::OneDecimal;
    const auto whole = Pattern::Whole;

    // Halves go away from zero, judged on the 15-digit decimal form.
    QTest::newRow("0.15 -> 0.2") << 0.15 << one << "0.2";
    QTest::newRow("-0.15 -> -0.2") << -0.15 << one << "-0.2";
    QTest::newRow("0.25 -> 0.3") << 0.25 << one << "0.3";
    QTest::newRow("-0.05 -> -0.1") << -0.05 << one << "-0.1";
    // 2.675 is stored slightly below 2.675, but its 15-digit form is an exact half, so it rounds
    // up to 2.68. 1.005 goes the same way.
    QTest::newRow("2.675 -> 2.68") << 2.675 << two << "2.68";
    QTest::newRow("1.005 -> 1.01") << 1.005 << two << "1.01";
    QTest::newRow("0.5 -> 1") << 0.5 << whole << "1";
    // Unlike round_half_even, the pattern takes 2.5 to 3.
    QTest::newRow("2.5 -> 3, not even") << 2.5 << whole << "3";
    QTest::newRow("-2.5 -> -3") << -2.5 << whole << "-3";
    QTest::newRow("below half") << 0.14999 << one << "0.1";
    // No minus sign on a value that rounds to zero.
    QTest::newRow("-0.04 -> 0.0") << -0.04 << one << "0.0";
    QTest::newRow("-0.001 -> 0.00") << -0.001 << two << "0.00";
    QTest::newRow("-0.4 -> 0") << -0.4 << whole << "0";
    QTest::newRow("negative zero") << -0.0 << one << "0.0";
    // -1e-300 rounds to zero at two decimals, so it loses its sign.
    QTest::newRow("tiny negative") << -1e-300 << two << "0.00";
    // Padding and carries.
    QTest::newRow("zero, two decimals") << 0.0 << two << "0.00";
    QTest::newRow("whole, two decimals") << 24.0 << two << "24.00";
    QTest::newRow("leading zero") << 0.07 << two << "0.07";
    // A carry can add a digit: 9.95 becomes 10.0, and -999.95 becomes -1000.0.
    QTest::newRow("carry into a new digit") << 9.95 << one << "10.0";
    QTest::newRow("carry, two decimals") << 99.995 << two << "100.00";
    QTest::newRow("negative carry") << -999.95 << one << "-1000.0";
    QTest::newRow("half into the first digit") << 0.05 << one << "0.1";
    QTest::newRow("below the first digit") << 0.049 << one << "0.0";
    QTest::newRow("3276.8") << 3276.8 << one << "3276.8";
    // Extremes: no exponent, no grouping.
    QTest::newRow("1e20") << 1e20 << whole << "100000000000000000000";
    // Only 15 significant digits are kept before the decimals are padded: 123456789012345.67
    // becomes 123456789012346, then .00 is added.
    QTest::newRow("15 digits, then zeros") << 123456789012345.67 << two << "123456789012346.00";
    QTest::newRow("1e-20") << 1e-20 << two << "0.00";
    // Non-finite values give an empty text in every pattern.
    QTest::newRow("infinity") << inf << one << "";
    QTest::newRow("negative infinity") << -inf << two << "";
    QTest::newRow("NaN") << not_a_number << whole << "";
}

void NumberTextTest::format_pattern()
{
    QFETCH(double, value);
    QFETCH(Pattern, pattern);
    QFETCH(QString, expected);
    QCOMPARE(qrw::format_pattern(value, pattern), expected);
}

void NumberTextTest::round_half_even_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    // Exact halves go to the even neighbour in both signs: 0.5 goes to 0, 1.5 and 2.5 go to 2,
    // 254.5 goes to 254 and 255.5 goes to 256.
    QTest::newRow("0.5") << 0.5 << 0.0;
    QTest::newRow("1.5") << 1.5 << 2.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    // same() counts -0.0 equal to 0.0, so these rows do not test the sign of a zero result.
    QTest::newRow("-0.5") << -0.5 << 0.0;
    QTest::newRow("-1.5") << -1.5 << -2.0;
    QTest::newRow("-2.5") << -2.5 << -2.0;
    QTest::newRow("12.6") << 12.6 << 13.0;
    QTest::newRow("254.5") << 254.5 << 254.0;
    QTest::newRow("255.5") << 255.5 << 256.0;
    QTest::newRow("-0.3") << -0.3 << 0.0;
    // 0.49999999999999994 is the largest double below 0.5, so it rounds down. 2.5000000000000004
    // is just above a tie, so it rounds up.
    QTest::newRow("just below a half") << 0.49999999999999994 << 0.0;
    QTest::newRow("just above a half") << 2.5000000000000004 << 3.0;
    // From 2^52 upward every double is whole and must come back unchanged. At 2^51 doubles are
    // half apart, so 2^51 + 0.5 is an exact tie that goes to the even 2^51.
    QTest::newRow("2^52 + 1") << 4503599627370497.0 << 4503599627370497.0;
    QTest::newRow("2^51 + 0.5") << 2251799813685248.5 << 2251799813685248.0;
    QTest::newRow("1e300") << 1e300 << 1e300;
    // Infinity and NaN pass through unchanged.
    QTest::newRow("infinity") << inf << inf;
    QTest::newRow("NaN") << not_a_number << not_a_number;
}

void NumberTextTest::round_half_even()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    const double actual = qrw::round_half_even(value);
    QVERIFY2(same(actual, expected), qPrintable(QString::number(actual, 'g', 17)));
}

void NumberTextTest::rounded_in_range_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<int>("expected");

    // The value is rounded half to even first, then checked against low and high inclusive. 254.5
    // becomes 254 and fits 0..255, while 255.5 becomes 256 and does not.
    QTest::newRow("254.5 -> 254") << 254.5 << 0 << 255 << true << 254;
    QTest::newRow("255.5 -> 256, outside") << 255.5 << 0 << 255 << false << 0;
    QTest::newRow("-0.5 -> 0") << -0.5 << 0 << 255 << true << 0;
    QTest::newRow("-0.6 -> -1, outside") << -0.6 << 0 << 255 << false << 0;
    QTest::newRow("both ends inside") << 255.0 << 255 << 255 << true << 255;
    QTest::newRow("int16 top, half up") << 32767.5 << -32768 << 32767 << false << 0;
    // At the int16 ends the tie rule decides: 32767.5 goes to 32768, outside the range, while
    // -32768.5 goes to -32768, inside it.
    QTest::newRow("int16 bottom, half") << -32768.5 << -32768 << 32767 << true << -32768;
    // Values beyond int, infinity and NaN give no result.
    QTest::newRow("beyond int") << 1e300 << -32768 << 32767 << false << 0;
    QTest::newRow("below int") << -1e300 << -32768 << 32767 << false << 0;
    QTest::newRow("infinity") << inf << 0 << 255 << false << 0;
    QTest::newRow("NaN") << not_a_number << 0 << 255 << false << 0;
}

void NumberTextTest::rounded_in_range()
{
    QFETCH(double, value);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(bool, inside);
    QFETCH(int, expected);
    const auto actual = qrw::rounded_in_range(value, low, high);
    QCOMPARE(actual.has_value(), inside);
    if (inside)
        QCOMPARE(*actual, expected);
}

void NumberTextTest::address_box_left_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("up_down");

    // The text is read with read_number. Any value below 1 puts back "1" and any value above 254
    // puts back "254", each with the matching up-down value.
    QTest::newRow("letters") << "abc"
                             << "1" << 1;
    QTest::newRow("zero") << "0"
                          << "1" << 1;
    QTest::newRow("empty") << ""
                           << "1" << 1;
    QTest::newRow("negative") << "-5"
                              << "1" << 1;
    QTest::newRow("0.4") << "0.4"
                         << "1" << 1;
    QTest::newRow("300") << "300"
                         << "254" << 254;
    QTest::newRow("254 stays") << "254"
                               << "254" << 254;
    // The text is clamped on the unrounded value, so 254.4 and 254.5 count as above 254 even
    // though both round to 254.
    QTest::newRow("254.5 is above 254") << "254.5"
                                        << "254" << 254;
    QTest::newRow("254.4 is above 254") << "254.4"
                                        << "254" << 254;
    // Inside the range the text keeps its fraction, while the up-down value is rounded half to
    // even. For example, 253.6 shows as 253.6 with up-down 254.
    QTest::newRow("253.6 stays") << "253.6"
                                 << "253.6" << 254;
    QTest::newRow("blank and letters dropped") << " 17x"
                                               << "17" << 17;
    QTest::newRow("blank inside") << "1 2"
                                  << "12" << 12;
    QTest::newRow("fraction stays, up-down rounds") << "12.6"
                                                    << "12.6" << 13;
    QTest::newRow("half to even, down") << "2.5"
                                        << "2.5" << 2;
    QTest::newRow("half to even, up") << "1.5"
                                      << "1.5" << 2;
    // A value inside the range is written back in plain decimal form: 012.50 becomes 12.5, and 1e2
    // becomes 100.
    QTest::newRow("written back plainly") << "012.50"
                                          << "12.5" << 12;
    QTest::newRow("exponent written out") << "1e2"
                                          << "100" << 100;
    // Overflowing texts read as positive infinity and are clamped to 254, while -1e400 reads as
    // negative infinity and is clamped to 1.
    QTest::newRow("400 digits") << digits(400) << "254" << 254;
    QTest::newRow("huge exponent") << "1e999"
                                   << "254" << 254;
    QTest::newRow("too large negative") << "-1e400"
                                        << "1" << 1;
}

void NumberTextTest::address_box_left()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(int, up_down);
    QCOMPARE(qrw::address_box_left(text), (AddressBox{expected, up_down}));
}

void NumberTextTest::address_from_up_down_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");

    // The up-down value is clamped to 1..254 and written as a whole number.
    QTest::newRow("1") << 1 << "1";
    QTest::newRow("253") << 253 << "253";
    QTest::newRow("254 is written too") << 254 << "254";
    QTest::newRow("below the range") << 0 << "1";
    QTest::newRow("above the range") << 255 << "254";
}

void NumberTextTest::address_from_up_down()
{
    QFETCH(int, value);
    QFETCH(QString, expected);
    QCOMPARE(qrw::address_from_up_down(value), expected);
}

void NumberTextTest::module_address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    // A module address accepts 0 to 255 after rounding half to even, a wider range than the
    // address box allows. A text with no number reads as 0 and is accepted.
    QTest::newRow("no number -> 0") << "abc" << true << 0;
    QTest::newRow("1") << "1" << true << 1;
    QTest::newRow("255") << "255" << true << 255;
    QTest::newRow("254.5 -> 254") << "254.5" << true << 254;
    QTest::newRow("1.5 -> 2") << "1.5" << true << 2;
    QTest::newRow("-0.5 -> 0") << "-0.5" << true << 0;
    // Values that round outside 0..255 give no address: 255.5 rounds to 256, -1 is below 0, and
    // 400 nines read as infinity.
    QTest::newRow("300") << "300" << false << 0;
    QTest::newRow("255.5") << "255.5" << false << 0;
    QTest::newRow("-1") << "-1" << false << 0;
    QTest::newRow("400 digits") << digits(400) << false << 0;
}

void NumberTextTest::module_address()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    const auto address = qrw::module_address(text);
    QCOMPARE(address.has_value(), valid);
    if (valid)
        QCOMPARE(int(*address), expected);
}

QTEST_APPLESS_MAIN(NumberTextTest)
#include "tst_number_text.moc"
