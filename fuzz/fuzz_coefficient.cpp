// The new calibration coefficient from any caption, any entry and any present
// coefficient: when there is a result it is entered x Cal_Coef / |shown|
// rounded (checked in long double), it exists whenever that quotient fits and
// no step overflows, an entry equal to the shown voltage keeps the
// coefficient, and the block bytes carry the coefficient's word.
//
// Input: bytes 0-1 the present coefficient (signed, low byte first); the rest,
// as UTF-8, the caption of the DC input label, a line feed, and the text of
// the calibration box. Without a line feed both are the same text.

#include "calibration/coefficient.h"
#include "calibration/entry_rules.h"
#include "common/number_text.h"
#include "fuzz_check.h"

using namespace qrw;
using namespace qrw::fuzz;

namespace {

std::string result_text(std::optional<std::int16_t> c)
{
    return c ? std::to_string(*c) : std::string("none");
}

void check_coefficient(const QString& shown_text, std::int16_t cal, const QString& entered_text)
{
    const double shown = read_number(shown_text);
    const double entered = entered_voltage(entered_text);
    const auto result = new_coefficient(shown_text, cal, entered_text);
    const std::string what = "shown " + quoted(shown_text) + " (" + num(shown) + "), Cal_Coef " +
                             std::to_string(cal) + ", entered " + quoted(entered_text) + " (" +
                             num(entered) + "): " + result_text(result);

    if (shown == 0 || cal == 0 || !std::isfinite(shown) || !std::isfinite(entered)) {
        QRW_FUZZ_CHECK(!result, what);
        return;
    }
    const long double expected = (long double)entered * cal / std::fabs((long double)shown);
    if (result) {
        QRW_FUZZ_CHECK(std::fabs((long double)*result - expected) <=
                           0.5L + 1e-9L * std::fabs(expected),
                       what + ", expected about " + num(double(expected)));
    }
    const bool steps_finite = std::fabs(shown) >= 1e-280 && std::fabs(shown) <= 1e280;
    // Rounded, the quotient must lie in -32768..32767 (a half to the even neighbour:
    // -32768.5 fits, 32767.5 does not); values this close to the ends are left
    // to the rounding of the double steps.
    const bool fits = expected > -32768.4L && expected < 32767.4L;
    const bool does_not_fit = expected < -32768.6L || expected > 32767.6L;
    if (steps_finite && fits)
        QRW_FUZZ_CHECK(result.has_value(), what + ", expected about " + num(double(expected)));
    if (does_not_fit)
        QRW_FUZZ_CHECK(!result, what + ", expected about " + num(double(expected)));

    // Entering the voltage that is shown keeps the coefficient.
    if (steps_finite) {
        const QString same = plain_decimal(std::fabs(shown));
        const auto kept = new_coefficient(shown_text, cal, same);
        QRW_FUZZ_CHECK(kept && *kept == cal,
                       what + "; entering " + quoted(same) + " gave " + result_text(kept));
    }
}

void check_bytes(std::int16_t c)
{
    const CoefficientBytes b = coefficient_bytes(c);
    QRW_FUZZ_CHECK((b.low | b.high << 8) == std::uint16_t(c), "bytes of " + std::to_string(c));
    if (c >= 0)
        QRW_FUZZ_CHECK(b.low == c % 256 && b.high == c / 256, "bytes of " + std::to_string(c));
    QRW_FUZZ_CHECK(coefficient_in_range(c) == (c > 700 && c < 1400),
                   "range of " + std::to_string(c));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto cal = value_of<std::int16_t>(data);
    const QString rest = text_of(data + 2, size - 2);
    const qsizetype cut = rest.indexOf(u'\n');
    const QString shown = cut < 0 ? rest : rest.first(cut);
    const QString entered = cut < 0 ? rest : rest.sliced(cut + 1);
    check_coefficient(shown, cal, entered);
    check_bytes(cal);
    return 0;
}
