#pragma once
// The decoded status of one poll tick: the numbers the module reported as
// exact decimals, the texts the window shows (made from those numbers), and
// the recording columns. The main window, the recorder, the trend window and
// the command-line tool all take their numbers from here, so each register
// has exactly one decoder. Pure code, no Qt widgets.

#include "monitor/register_map.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace qrw {

// An exact decimal: `scaled` / 10^decimals. text() gives the plain form the
// window uses for that number with exactly `decimals` decimals ("24.15", "-0.1", "0.0");
// value() gives the nearest double (for charts and JSON).
struct Decimal {
    qint64 scaled = 0;
    int decimals = 0;
    QString text() const;
    double value() const;
    // The same number without trailing zeros and without a point when whole
    // ("2.5", "0", "-5", "0.33").
    QString plain_text() const;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// The numbers of one accepted poll tick, the same values the window shows.
struct StatusValues {
    Decimal output_voltage; // V    (register 0, signed, /10)
    Decimal output_current; // mA   (register 1, signed, /10)
    Decimal output_pwm;     // %    (register 2, signed, /10)
    Decimal dc_input;       // V    (register 3, signed, /100)
    Decimal time;           // s    (register 5, /10)
    Decimal mult;           //      (register 7, /10)
    int preset_percent = 0; // %    (register 9)
    Decimal preset_voltage; // V    (P, one decimal)
    int pwm_setting = 0;    // %    (register 13)
    int limit_percent = 0;  // %    (register 11)
    Decimal limit_lower;    // V    (as the Limit text shows it)
    Decimal limit_upper;    // V
    InputLamps inputs;
    Decimal version;    //      (register 19, /10)
    Decimal time_total; // s    (Time x Mult, as the Time text shows it in brackets)
};

// One accepted poll tick (both reads): when, where, the raw registers, the values and texts.
struct StatusSample {
    QDateTime time;                         // local time the tick was accepted
    int port = 0;                           // COM number
    int address = 0;                        // module address of the requests
    std::array<std::uint16_t, 21> first{};  // registers 0..20 as read
    std::array<std::uint16_t, 20> second{}; // registers 21..40 as read
    std::int16_t coefficient = 0;           // register 27
    StatusValues values;
    StatusTexts texts; // what the window shows
};

// The Preset voltage P = R / 10 - 5 volts in tenths, for the Preset register R
// (-5 V at 0 %, 5 V at 100 %).
Decimal preset_voltage(std::uint16_t preset_register);

// The ends of the Limit window: L x 5 / 100 volts on each side of the Preset
// voltage, worked out in hundredths, the lower end raised to -10 V and the
// upper end lowered to 10 V (no other clamp), then rounded to tenths with
// halves away from zero.
std::pair<Decimal, Decimal> limit_ends(std::uint16_t limit_register, const Decimal& preset);

// The values of the first read (registers 0 to 20). Nothing when the reply is
// shorter than 47 bytes.
std::optional<StatusValues> decode_first_values(QByteArrayView first_reply);

// The window's texts, made from the values.
StatusTexts status_texts(const StatusValues& values);

// Decodes both accepted replies (47 and 45 bytes) into a sample (time/port/address left for the
// caller). Nothing when a reply is too short or register 27 holds 32768 or more.
std::optional<StatusSample> decode_status(QByteArrayView first_reply, QByteArrayView second_reply);
// The same, with the first read's values and texts already made from the same
// first reply (the poll shows them before it sends the second read), so that
// they are not worked out twice a tick.
std::optional<StatusSample> decode_status(QByteArrayView first_reply, QByteArrayView second_reply,
                                          const StatusValues& values, const StatusTexts& texts);

// The recording / export columns: ISO 8601 local time with milliseconds, port, address, Vout (V),
// Iout (mA), PWM (%), DC input (V), Time (s), Mult, Preset (%), Preset (V), PWM setting (%),
// Limit (%), lower (V), upper (V), UP, DOWN, PRESET, VIN EN (0/1), version, coefficient.
QStringList status_csv_header(); // fixed English header names, e.g. "Vout (V)"
QStringList
status_csv_cells(const StatusSample& sample); // numbers as numbers: dot decimal, no units
// The same cells but the first (the time): what a recorder compares from one
// tick to the next, since only the time changes while the module holds still.
QStringList status_csv_value_cells(const StatusSample& sample);
QString csv_line(const QStringList& cells); // RFC 4180 quoting where needed, no line end

} // namespace qrw
