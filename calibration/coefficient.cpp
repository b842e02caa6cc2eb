/*
 * Computes the calibration coefficient from the shown and entered voltages, turns the two texts
 * into numbers for that sum, tests its range and splits it into the block's two bytes.
 */
#include "calibration/coefficient.h"

#include "calibration/entry_rules.h"
#include "common/number_text.h"

#include <cmath>
#include <limits>

namespace qrw {

namespace {
constexpr double coefficient_scale = 100000.0;
}

std::optional<std::int16_t> new_coefficient(double shown, std::int16_t cal_coef, double entered)
{
    if (shown == 0.0 || cal_coef == 0 || !std::isfinite(shown) || !std::isfinite(entered))
        return std::nullopt;
    // For example, shown 230.0 with Cal_Coef 1000 gives q = 23000, and entered 231.0 then gives
    // 23100000 / 23000 = 1004.35, rounded to 1004.
    const double q = std::fabs(shown) * coefficient_scale / cal_coef;
    if (q == 0.0 || !std::isfinite(q))
        return std::nullopt;
    const double coefficient = entered * coefficient_scale / q;
    const auto rounded = rounded_in_range(coefficient, std::numeric_limits<std::int16_t>::min(),
                                          std::numeric_limits<std::int16_t>::max());
    if (!rounded)
        return std::nullopt;
    return std::int16_t(*rounded);
}

std::optional<std::int16_t> new_coefficient(QStringView shown_caption, std::int16_t cal_coef,
                                            QStringView entered_text)
{
    return new_coefficient(read_number(shown_caption), cal_coef, entered_voltage(entered_text));
}

bool coefficient_in_range(int coefficient)
{
    // Both limits are excluded, so 700 and 1400 are rejected.
    return coefficient > coefficient_floor && coefficient < coefficient_ceiling;
}

CoefficientBytes coefficient_bytes(std::int16_t coefficient)
{
    const auto word = std::uint16_t(coefficient);
    // 1004 (0x03EC) gives low 236 and high 3.
    return {std::uint8_t(word & 0xFF), std::uint8_t(word >> 8)};
}

} // namespace qrw
