#include "monitor/register_map.h"

#include "common/number_text.h"

#include <algorithm>

namespace qrw {

namespace {

struct Register {
    std::uint8_t hi = 0;
    std::uint8_t lo = 0;
};

// The register r of a reply to a read that started at register start. The
// caller has checked the reply's length.
Register register_at(QByteArrayView reply, int start, int r)
{
    const qsizetype at = 3 + 2 * qsizetype(r - start);
    return {std::uint8_t(reply[at]), std::uint8_t(reply[at + 1])};
}

constexpr double preset_offset = 5.0;  // volts at 0 %
constexpr double limit_floor = -10.0;  // volts
constexpr double limit_ceiling = 10.0; // volts

} // namespace

double unsigned_value(std::uint8_t hi, std::uint8_t lo)
{
    return 256.0 * hi + lo;
}

double signed_value(std::uint8_t hi, std::uint8_t lo)
{
    const double u = unsigned_value(hi, lo);
    return u > 32768.0 ? u - 65536.0 : u;
}

std::optional<std::int16_t> coefficient_value(std::uint8_t hi, std::uint8_t lo)
{
    if (hi > 127)
        return std::nullopt;
    return std::int16_t(256 * hi + lo);
}

QString dc_input_text(double s3)
{
    return format_pattern(s3 / 100, Pattern::TwoDecimals);
}

QString output_voltage_text(double s0)
{
    return format_pattern(s0 / 10, Pattern::OneDecimal) + QStringLiteral("V");
}

QString output_current_text(double s1)
{
    return format_pattern(s1 / 10, Pattern::OneDecimal) + QStringLiteral("mA");
}

QString output_pwm_text(double s2)
{
    return format_pattern(s2 / 10, Pattern::OneDecimal) + QStringLiteral("%");
}

QString mult_text(double u7)
{
    return format_pattern(u7 / 10, Pattern::OneDecimal);
}

QString pwm_setting_text(double u13)
{
    return format_pattern(u13, Pattern::Whole) + QStringLiteral("%");
}

QString version_text(double u19)
{
    return QStringLiteral("V") + format_pattern(u19 / 10, Pattern::OneDecimal);
}

QString time_text(double u5, QStringView shown_mult)
{
    const double m = read_number(shown_mult);
    return format_pattern(u5 / 10, Pattern::OneDecimal) + QStringLiteral("s(") +
           plain_decimal((m * u5) / 10) + QStringLiteral("s)");
}

QString preset_voltage_text(double u9)
{
    const QString percent_as_volts = format_pattern(u9 * 10 / 100, Pattern::OneDecimal);
    return plain_decimal(read_number(percent_as_volts) - preset_offset);
}

QString preset_text(double u9, const QString& preset_voltage)
{
    return format_pattern(u9, Pattern::Whole) + QStringLiteral("%(") + preset_voltage +
           QStringLiteral("V)");
}

QString limit_text(double u11, double preset_voltage)
{
    const double half_window = (u11 * 5) / 100;
    const double lower = std::max(preset_voltage - half_window, limit_floor);
    const double upper = std::min(preset_voltage + half_window, limit_ceiling);
    return format_pattern(u11, Pattern::Whole) + QStringLiteral("%((") +
           format_pattern(lower, Pattern::OneDecimal) + QStringLiteral(")V-(") +
           format_pattern(upper, Pattern::OneDecimal) + QStringLiteral(")V)");
}

InputLamps input_lamps(std::uint8_t low_byte)
{
    return {(low_byte & 0x10) != 0, (low_byte & 0x08) != 0, (low_byte & 0x04) != 0,
            (low_byte & 0x02) != 0};
}

std::optional<StatusTexts> decode_first_read(QByteArrayView reply)
{
    if (reply.size() < first_reply_length)
        return std::nullopt;
    const auto reg = [reply](int r) { return register_at(reply, first_read_start, r); };
    const auto u = [&reg](int r) { return unsigned_value(reg(r).hi, reg(r).lo); };
    const auto s = [&reg](int r) { return signed_value(reg(r).hi, reg(r).lo); };

    StatusTexts t;
    t.dc_input = dc_input_text(s(3));
    t.output_voltage = output_voltage_text(s(0));
    t.output_current = output_current_text(s(1));
    t.output_pwm = output_pwm_text(s(2));
    t.mult = mult_text(u(7));
    t.time = time_text(u(5), t.mult); // the multiplier as its label shows it
    const QString preset_voltage = preset_voltage_text(u(9));
    t.preset = preset_text(u(9), preset_voltage);
    t.limit = limit_text(u(11), read_number(preset_voltage)); // the voltage as Preset shows it
    t.pwm_setting = pwm_setting_text(u(13));
    t.version = version_text(u(19));
    t.inputs = input_lamps(reg(20).lo);
    return t;
}

std::optional<std::int16_t> decode_coefficient(QByteArrayView reply)
{
    if (reply.size() < second_reply_length)
        return std::nullopt;
    const Register r = register_at(reply, second_read_start, coefficient_register);
    return coefficient_value(r.hi, r.lo);
}

} // namespace qrw
