#pragma once
// Decoding of the module's registers into the texts and lamp bits that the
// status poll shows. Pure functions, no Qt widgets. The numbers behind the
// texts are in monitor/status_sample.h.
//
// In the reply to a read of holding registers that starts at register s,
// register r occupies bytes 3 + 2(r - s) (high) and 4 + 2(r - s) (low).

#include "link/frames.h"

#include <QByteArrayView>
#include <QString>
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

// Decodes the accepted reply of the first read: the texts that
// status_texts() makes from decode_first_values() (monitor/status_sample.h).
// Nothing when the reply is shorter than 47 bytes.
std::optional<StatusTexts> decode_first_read(QByteArrayView reply);

// The coefficient (register 27) from the accepted reply of the second read.
// Nothing when the reply is shorter than 45 bytes or the register holds
// 32768 or more.
std::optional<std::int16_t> decode_coefficient(QByteArrayView reply);

} // namespace qrw
