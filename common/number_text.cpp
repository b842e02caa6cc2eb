#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace qrw {

namespace {

bool is_blank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool is_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Walks a text, stepping over the blanks that may stand anywhere in a number.
class Cursor {
public:
    explicit Cursor(QStringView text) : text_(text) {}

    QChar peek()
    {
        while (pos_ < text_.size() && is_blank(text_[pos_]))
            ++pos_;
        return pos_ < text_.size() ? text_[pos_] : QChar(u'\0');
    }
    void next() { ++pos_; }
    qsizetype pos() const { return pos_; }
    void rewind(qsizetype pos) { pos_ = pos; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

// A decimal number as its significant digits and a power of ten:
// value = 0.digits x 10^exponent.
struct Decimal {
    bool negative = false;
    bool any_digit = false; // a zero counts: "0" and ".0" are numbers
    std::string digits;
    std::int64_t exponent = 0;
};

// Exponents beyond this read as if they were this big; any number so far out
// is infinite or zero anyway.
constexpr std::int64_t exponent_cap = 1'000'000'000;

void read_mantissa(Cursor& in, Decimal& d)
{
    bool point = false;
    for (QChar c = in.peek();; c = in.peek()) {
        if (is_digit(c)) {
            d.any_digit = true;
            if (!d.digits.empty() || c != u'0')
                d.digits.push_back(char(c.unicode()));
            if (!point && !d.digits.empty())
                ++d.exponent; // one more digit before the point
            if (point && d.digits.empty())
                --d.exponent; // a zero between the point and the first significant digit
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return;
        }
        in.next();
    }
}

// The exponent part (E, e, D or d, a sign, digits). Consumes nothing when no
// digit follows the letter: the number then ends before the letter.
void read_exponent(Cursor& in, Decimal& d)
{
    const QChar letter = in.peek();
    if (letter != u'E' && letter != u'e' && letter != u'D' && letter != u'd')
        return;
    const qsizetype start = in.pos();
    in.next();
    bool negative = false;
    if (in.peek() == u'+' || in.peek() == u'-') {
        negative = in.peek() == u'-';
        in.next();
    }
    if (!is_digit(in.peek())) {
        in.rewind(start);
        return;
    }
    std::int64_t exponent = 0;
    for (QChar c = in.peek(); is_digit(c); c = in.peek()) {
        exponent = std::min(exponent * 10 + (c.unicode() - u'0'), exponent_cap);
        in.next();
    }
    d.exponent += negative ? -exponent : exponent;
}

double to_double(const Decimal& d)
{
    if (d.digits.empty())
        return 0.0;
    const double infinity = d.negative ? -HUGE_VAL : HUGE_VAL;
    if (d.exponent > 400)
        return infinity;
    if (d.exponent < -400)
        return 0.0;
    const std::string text = "0." + d.digits + "e" + std::to_string(d.exponent);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range)
        return d.exponent > 0 ? infinity : 0.0;
    if (error != std::errc() || value == 0.0)
        return 0.0;
    return d.negative ? -value : value;
}

// A finite value's decimal form at 15 significant digits:
// value = d1.d2...d15 x 10^exponent (all digits zero for zero).
struct Sig15 {
    bool negative = false;
    std::string digits; // exactly 15 digits
    int exponent = 0;
};

constexpr int significant_digits = 15;

Sig15 sig15(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, significant_digits - 1);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    Sig15 s;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        s.negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            s.digits.push_back(text[i]);
    }
    if (i < text.size()) {
        const char* first = text.data() + i + 1;
        if (*first == '+')
            ++first;
        std::from_chars(first, text.data() + text.size(), s.exponent);
    }
    s.digits.resize(significant_digits, '0');
    return s;
}

// Adds one to a string of decimal digits.
void increment(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

double read_number(QStringView text)
{
    Cursor in(text);
    Decimal d;
    if (in.peek() == u'+' || in.peek() == u'-') {
        d.negative = in.peek() == u'-';
        in.next();
    }
    read_mantissa(in, d);
    if (!d.any_digit)
        return 0.0;
    read_exponent(in, d);
    return to_double(d);
}

QString plain_decimal(double value)
{
    if (!std::isfinite(value))
        return {};
    const Sig15 s = sig15(value);
    std::string digits = s.digits;
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.empty())
        return QStringLiteral("0"); // also for -0
    std::string text = s.negative ? "-" : "";
    if (s.exponent < 0) {
        text += "0." + std::string(std::size_t(-s.exponent - 1), '0') + digits;
    } else {
        const auto whole = std::size_t(s.exponent) + 1;
        if (digits.size() <= whole) {
            text += digits + std::string(whole - digits.size(), '0');
        } else {
            text += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString format_pattern(double value, Pattern pattern)
{
    if (!std::isfinite(value))
        return {};
    const int decimals = pattern == Pattern::TwoDecimals  ? 2
                         : pattern == Pattern::OneDecimal ? 1
                                                          : 0;
    const Sig15 s = sig15(value);
    // value x 10^decimals = digits x 10^shift, digits read as a whole number.
    const int shift = s.exponent - (significant_digits - 1) + decimals;
    std::string scaled;
    if (shift >= 0) {
        scaled = s.digits + std::string(std::size_t(shift), '0');
    } else if (-shift <= significant_digits) {
        const auto kept = std::size_t(significant_digits + shift);
        scaled = s.digits.substr(0, kept);
        if (s.digits[kept] >= '5')
            increment(scaled); // a half goes away from zero
    }
    scaled.erase(0, std::min(scaled.find_first_not_of('0'), scaled.size()));
    const bool negative = s.negative && !scaled.empty();
    if (scaled.size() < std::size_t(decimals) + 1)
        scaled.insert(0, std::size_t(decimals) + 1 - scaled.size(), '0');
    if (decimals > 0)
        scaled.insert(scaled.size() - std::size_t(decimals), 1, '.');
    if (negative)
        scaled.insert(0, 1, '-');
    return QString::fromLatin1(scaled.data(), qsizetype(scaled.size()));
}

double round_half_even(double value)
{
    if (!std::isfinite(value))
        return value;
    const double whole = std::trunc(value);
    if (std::fabs(value - whole) != 0.5) // the difference is exact
        return std::round(value);
    if (std::fmod(whole, 2.0) == 0.0)
        return whole;
    return value > 0 ? whole + 1.0 : whole - 1.0;
}

std::optional<int> rounded_in_range(double value, int low, int high)
{
    const double rounded = round_half_even(value);
    if (!(rounded >= low && rounded <= high)) // false for NaN too
        return std::nullopt;
    return int(rounded);
}

} // namespace qrw
