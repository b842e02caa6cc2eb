#pragma once
// Decoding of the module's registers into the texts and lamp bits that the
// status poll shows. Pure functions, no Qt widgets.
//
// In the reply to a read of holding registers that starts at register s,
// register r occupies bytes 3 + 2(r - s) (high) and 4 + 2(r - s) (low).

#include "link/frames.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace qrw {

// The two reads of a poll tick: registers 0 to 20, then 21 to 40.
inline constexpr int first_read_start = 0;
inline constexpr int first_read_count = 21;
inline constexpr int first_reply_length = frame::read_reply_length(first_read_count);
inline constexpr int second_read_start = 21;
inline constexpr int second_read_count = 20;
inline constexpr int second_reply_length = frame::read_reply_length(second_read_count);
inline constexpr int coefficient_register = 27;

// Register values from the high byte h and the low byte l.
// U = 256h + l, 0 to 65535.
double unsigned_value(std::uint8_t hi, std::uint8_t lo);
// S = U - 65536 when U is above 32768, else U: 32768 reads as +32768.
double signed_value(std::uint8_t hi, std::uint8_t lo);
// C = 256h + l, defined only for h from 0 to 127; nothing otherwise.
std::optional<std::int16_t> coefficient_value(std::uint8_t hi, std::uint8_t lo);

// The register texts, each from the register value it is built on.
QString dc_input_text(double s3);       // S/100 "0.00"              Mains_ULN_label(0)
QString output_voltage_text(double s0); // S/10 "0.0", "V"           Mains_ULN_label(16)
QString output_current_text(double s1); // S/10 "0.0", "mA"          Mains_ULN_label(17)
QString output_pwm_text(double s2);     // S/10 "0.0", "%"           Mains_ULN_label(9)
QString mult_text(double u7);           // U/10 "0.0"                Mains_ULL_label(1)
QString pwm_setting_text(double u13);   // U "0", "%"                Mains_ULL_label(4)
QString version_text(double u19);       // "V", U/10 "0.0"           ModVer_Label

// Time: T/10 "0.0", "s(", (M x T)/10 in plain form, "s)" (Mains_ULL_label(0)),
// where M is the number that the Mult label shows.
QString time_text(double u5, QStringView shown_mult);

// The Preset voltage P in plain form: R x 10 / 100 written with "0.0", read
// back, minus 5 (-5 V at 0 %, 5 V at 100 %).
QString preset_voltage_text(double u9);
// Preset: R "0", "%(", P, "V)" (Mains_ULL_label(2)), where P is the text
// that preset_voltage_text gives for the same register.
QString preset_text(double u9, const QString& preset_voltage);

// Limit: the window of L x 5 / 100 volts on each side of the Preset voltage
// P, its lower end raised to -10 and its upper end lowered to 10 (and no
// other clamp): L "0", "%((", lower "0.0", ")V-(", upper "0.0", ")V)"
// (Mains_ULL_label(3)).
QString limit_text(double u11, double preset_voltage);

// The four input indicators, from the low byte of register 20.
struct InputLamps {
    bool out1 = false; // OUT1_LED "UP", bit 0x10
    bool out2 = false; // OUT2_LED "DOWN", bit 0x08
    bool out3 = false; // OUT3_LED "PRESET", bit 0x04
    bool out4 = false; // OUT4_LED "VIN EN", bit 0x02
    friend bool operator==(const InputLamps&, const InputLamps&) = default;
};
InputLamps input_lamps(std::uint8_t low_byte);

// Everything a tick shows from the first read (registers 0 to 20).
struct StatusTexts {
    QString dc_input;       // Mains_ULN_label(0)
    QString output_voltage; // Mains_ULN_label(16)
    QString output_current; // Mains_ULN_label(17)
    QString output_pwm;     // Mains_ULN_label(9)
    QString time;           // Mains_ULL_label(0)
    QString mult;           // Mains_ULL_label(1)
    QString preset;         // Mains_ULL_label(2)
    QString limit;          // Mains_ULL_label(3)
    QString pwm_setting;    // Mains_ULL_label(4)
    QString version;        // ModVer_Label
    InputLamps inputs;
};

// Decodes the accepted reply of the first read. Nothing when the reply is
// shorter than 47 bytes.
std::optional<StatusTexts> decode_first_read(QByteArrayView reply);

// The coefficient (register 27) from the accepted reply of the second read.
// Nothing when the reply is shorter than 45 bytes or the register holds
// 32768 or more.
std::optional<std::int16_t> decode_coefficient(QByteArrayView reply);

} // namespace qrw
