#pragma once
// Number texts shared by every part of the tool: reading the number a text
// begins with, the plain decimal form, and the fixed patterns "0.00", "0.0"
// and "0". Pure functions, no Qt widgets.

#include <QString>
#include <QStringView>
#include <optional>

namespace qrw {

// Reads the number a text begins with: leading blanks and blanks inside the
// number are skipped; a sign, a decimal point and an exponent (E, e, D or d,
// taken only when a digit follows) are accepted; only the ASCII digits count.
// Reading stops at the first character that cannot continue the number. A
// text without a leading number reads as 0. A number too large to represent
// reads as +/-infinity (callers treat it as out of range), never as an error;
// one too small reads as 0.
double read_number(QStringView text);

// The plain decimal form: rounded to 15 significant digits, a point as the
// decimal separator, no exponent, no trailing zeros and no point when whole
// ("12", "12.5", "-5", "0.33"). Infinity and NaN have no plain form: the
// result is empty for them.
QString plain_decimal(double value);

// Fixed patterns: "0.00", "0.0", "0". Halves round away from zero, judged on
// the value's decimal form at 15 significant digits (0.15 -> "0.2"). A value
// that rounds to zero is written without a sign ("0.0", never "-0.0"). Like
// the plain form, infinity and NaN give an empty text.
enum class Pattern { TwoDecimals, OneDecimal, Whole };
QString format_pattern(double value, Pattern pattern);

// Rounds to the nearest whole number, a half going to the even neighbour.
double round_half_even(double value);

// The whole number that round_half_even gives when it lies in [low, high];
// nothing otherwise (also for infinity and NaN).
std::optional<int> rounded_in_range(double value, int low, int high);

} // namespace qrw
