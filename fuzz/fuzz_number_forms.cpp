// Writing numbers, for any double: the plain decimal form and the fixed
// patterns have their shape, read back to the value (the patterns to within
// half their last place), keep its sign and its order; the half-even rounding
// lands on a whole number at most a half away, an even one at a half; the range
// test agrees with the rounding.
//
// Input: byte 0 chooses how bytes 1.. give the value --
//   0: 8 bytes, the double's bits;
//   1: 8 bytes of a signed whole number m and one byte k: m / 10^(k mod 23),
//      so that decimal halves such as 0.15 or 2.5 come up often;
//   2: the remaining bytes as a text, read with read_number.
// For 0 and 1, 8 more bytes (when present) give the limits of rounded_in_range
// (two 32-bit integers); otherwise 0 and 255.

#include "common/number_text.h"
#include "fuzz_check.h"

#include <limits>

using namespace qrw;
using namespace qrw::fuzz;

namespace {

int decimals_of(Pattern p)
{
    return p == Pattern::TwoDecimals ? 2 : p == Pattern::OneDecimal ? 1 : 0;
}

const QRegularExpression& pattern_shape(Pattern p)
{
    static const QRegularExpression two(QStringLiteral(R"(^-?\d+\.\d\d$)"));
    static const QRegularExpression one(QStringLiteral(R"(^-?\d+\.\d$)"));
    static const QRegularExpression whole(QStringLiteral(R"(^-?\d+$)"));
    return p == Pattern::TwoDecimals ? two : p == Pattern::OneDecimal ? one : whole;
}

void check_plain(double value, const std::string& what)
{
    const QString plain = plain_decimal(value);
    if (!std::isfinite(value)) {
        QRW_FUZZ_CHECK(plain.isEmpty(), what + "plain " + quoted(plain));
        return;
    }
    QRW_FUZZ_CHECK(matches(plain, plain_shape()), what + "plain " + quoted(plain));
    QRW_FUZZ_CHECK(reads_back_as(plain, value, read_number),
                   what + "plain " + quoted(plain) + " read back as " + num(read_number(plain)));
}

void check_pattern(double value, Pattern pattern, const std::string& what)
{
    const QString text = format_pattern(value, pattern);
    const std::string w =
        what + "pattern " + std::to_string(decimals_of(pattern)) + " gave " + quoted(text);
    if (!std::isfinite(value)) {
        QRW_FUZZ_CHECK(text.isEmpty(), w);
        return;
    }
    QRW_FUZZ_CHECK(matches(text, pattern_shape(pattern)), w);
    QRW_FUZZ_CHECK(!text.startsWith(u'-') ||
                       text.contains(QRegularExpression(QStringLiteral("[1-9]"))),
                   w + " (a signed zero)");
    QRW_FUZZ_CHECK(text.size() == 1 || !text.startsWith(u'0') || text[1] == u'.',
                   w + " (leading zero)");
    QRW_FUZZ_CHECK(!text.startsWith(QStringLiteral("-0")) || text[2] == u'.',
                   w + " (leading zero)");

    const double back = read_number(text);
    if (std::isinf(back)) {
        // Only the largest doubles round past the largest double.
        QRW_FUZZ_CHECK(sig15(std::fabs(value)) == "1.79769313486232e+308", w);
        return;
    }
    // Rounding to 15 digits first, then to the pattern's last place.
    const double place = std::pow(10.0, -decimals_of(pattern));
    const double slack = 0.5 * place + 1e-14 * std::fabs(value) + 1e-300;
    QRW_FUZZ_CHECK(std::fabs(back - value) <= slack, w + " read back as " + num(back));
    if (back != 0)
        QRW_FUZZ_CHECK(std::signbit(back) == std::signbit(value), w);
}

void check_order(double value, Pattern pattern, const std::string& what)
{
    const double next = std::nextafter(value, HUGE_VAL);
    if (!std::isfinite(value) || !std::isfinite(next))
        return;
    const double a = read_number(format_pattern(value, pattern));
    const double b = read_number(format_pattern(next, pattern));
    QRW_FUZZ_CHECK(a <= b, what + "pattern " + std::to_string(decimals_of(pattern)) + ": " +
                               num(value) + " -> " + num(a) + " but " + num(next) + " -> " +
                               num(b));
    const double pa = read_number(plain_decimal(value));
    const double pb = read_number(plain_decimal(next));
    QRW_FUZZ_CHECK(pa <= pb, what + "plain: " + num(value) + " -> " + num(pa) + " but " +
                                 num(next) + " -> " + num(pb));
}

void check_rounding(double value, std::int32_t low, std::int32_t high, const std::string& what)
{
    const double r = round_half_even(value);
    const std::string w = what + "round_half_even gave " + num(r);
    if (std::isnan(value)) {
        QRW_FUZZ_CHECK(std::isnan(r), w);
    } else if (std::isinf(value)) {
        QRW_FUZZ_CHECK(r == value, w);
    } else {
        QRW_FUZZ_CHECK(r == std::trunc(r), w);
        const double distance = std::fabs(r - value);
        QRW_FUZZ_CHECK(distance <= 0.5, w);
        if (distance == 0.5)
            QRW_FUZZ_CHECK(std::fmod(r, 2.0) == 0.0, w + " (a half to the odd neighbour)");
        QRW_FUZZ_CHECK(round_half_even(-value) == -r, w + " (not symmetric)");
    }

    const auto in_range = rounded_in_range(value, int(low), int(high));
    const bool inside = r >= low && r <= high;
    QRW_FUZZ_CHECK(in_range.has_value() == inside,
                   w + " with the range " + std::to_string(low) + ".." + std::to_string(high));
    if (in_range)
        QRW_FUZZ_CHECK(*in_range == r,
                       w + " but rounded_in_range gave " + std::to_string(*in_range));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    double value = 0;
    std::size_t used = 1;
    if (mode == 0) {
        if (size < 9)
            return 0;
        value = value_of<double>(data + 1);
        used = 9;
    } else if (mode == 1) {
        if (size < 10)
            return 0;
        const auto m = value_of<std::int64_t>(data + 1);
        value = double(m) / std::pow(10.0, data[9] % 23);
        used = 10;
    } else {
        value = read_number(text_of(data + 1, size - 1));
        used = size;
    }
    std::int32_t low = 0;
    std::int32_t high = 255;
    if (size >= used + 8) {
        low = value_of<std::int32_t>(data + used);
        high = value_of<std::int32_t>(data + used + 4);
    }

    const std::string what = "value " + num(value) + ": ";
    check_plain(value, what);
    for (const Pattern p : {Pattern::TwoDecimals, Pattern::OneDecimal, Pattern::Whole}) {
        check_pattern(value, p, what);
        check_order(value, p, what);
    }
    check_rounding(value, low, high, what);
    return 0;
}
