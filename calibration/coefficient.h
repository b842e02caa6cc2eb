#pragma once
// The arithmetic of the input-voltage calibration: the new coefficient from
// the shown voltage, the entered voltage and the present coefficient, its
// range test, and its place in the configuration block. Pure functions.

#include <QStringView>
#include <cstdint>
#include <optional>

namespace qrw {

// The accepted coefficients lie strictly between these two.
inline constexpr int coefficient_floor = 700;
inline constexpr int coefficient_ceiling = 1400;

// Where the block carries the coefficient, low byte first.
inline constexpr int coefficient_low_byte = 12;
inline constexpr int coefficient_high_byte = 13;

// q = |shown| x 100000 / Cal_Coef, new = entered x 100000 / q, in double
// precision and in that order, rounded to the nearest whole number (a half to
// the even neighbour). Nothing when shown or Cal_Coef is 0, when a step is
// not finite, or when the result does not fit a signed 16-bit integer.
std::optional<std::int16_t> new_coefficient(double shown, std::int16_t cal_coef, double entered);

// The same from the texts: shown_caption is the caption of Mains_ULN_label(0)
// (read as a number), entered_text the text of Txt_Update(0) (its leading
// digits with at most one full stop).
std::optional<std::int16_t> new_coefficient(QStringView shown_caption, std::int16_t cal_coef,
                                            QStringView entered_text);

// 700 < c < 1400, both limits excluded.
bool coefficient_in_range(int coefficient);

// The bytes 12 and 13 of Cfg_Data: the coefficient's 16-bit word, low byte
// and high byte (c mod 256 and c div 256 for the accepted coefficients).
struct CoefficientBytes {
    std::uint8_t low = 0;  // Cfg_Data(12)
    std::uint8_t high = 0; // Cfg_Data(13)
    friend bool operator==(const CoefficientBytes&, const CoefficientBytes&) = default;
};
CoefficientBytes coefficient_bytes(std::int16_t coefficient);

} // namespace qrw
