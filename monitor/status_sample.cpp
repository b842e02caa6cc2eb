/*
 * Decodes the two poll replies into exact decimals, window texts and CSV cells. Register words are
 * read big-endian from a reply and given fixed scales in decode_first_values. status_texts formats
 * those values for the window. decode_status then copies every raw word and the coefficient into a
 * sample. Decimal::text builds its string in one buffer, and the CSV helpers turn a sample into
 * cells in header order and quote them into a line.
 */
#include "monitor/status_sample.h"

#include <algorithm>
#include <cstdlib>

namespace qrw {

namespace {

// 10^n for the few decimals the register map uses (and up to 18).
constexpr int max_decimals = 18;
// Multiplies ten n times: n of 0 or below gives 1, and 18 gives 10^18, the largest power of ten a
// qint64 holds.
qint64 power_of_ten(int n)
{
    qint64 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

std::uint16_t register_word(QByteArrayView reply, int start, int r)
{
    // Callers check the reply's length before this indexes into it.
    const qsizetype at = 3 + 2 * qsizetype(r - start);
    return std::uint16_t(256 * std::uint8_t(reply[at]) + std::uint8_t(reply[at + 1]));
}

// The module's signed registers: only values above 32768 are negative, so
// 32768 itself reads as +32768.
qint64 signed_word(std::uint16_t u)
{
    // For example, 65535 gives -1, 32769 gives -32767, and 32768 stays 32768.
    return u > 32768 ? qint64(u) - 65536 : qint64(u);
}

// Rounds a count of hundredths to tenths, halves away from zero.
qint64 hundredths_to_tenths(qint64 h)
{
    // Adding 5 before the truncating division rounds the magnitude half up: -1235 gives -124, 1234
    // gives 123, and -5 gives -1.
    const qint64 magnitude = (std::abs(h) + 5) / 10;
    return h < 0 ? -magnitude : magnitude;
}

constexpr qint64 preset_offset_tenths = 50;       // -5 V at 0 %
constexpr qint64 limit_floor_hundredths = -1000;  // -10 V
constexpr qint64 limit_ceiling_hundredths = 1000; // 10 V

} // namespace

QString Decimal::text() const
{
    // The magnitude is negated in unsigned arithmetic, so even the most negative qint64 gets a
    // correct magnitude of 2^63.
    quint64 magnitude = scaled < 0 ? quint64(0) - quint64(scaled) : quint64(scaled);
    if (decimals < 0 || decimals > max_decimals) {
        const quint64 unit = quint64(power_of_ten(decimals));
        QString s = QString::number(magnitude / unit);
        if (decimals > 0)
            s += u'.' + QString::number(magnitude % unit).rightJustified(decimals, u'0');
        return scaled < 0 ? u'-' + s : s;
    }
    // The digits from the last up, the point after `decimals` of them, into
    // one buffer: the poll makes a dozen of these texts a tick, and this way
    // each is one string rather than four or five.
    char16_t buffer[max_decimals + 24]; // 20 digits at most, or decimals + 1; point; sign
    // The text is written backwards from the end of the buffer, and first ends up pointing at its
    // leading character.
    char16_t* const end = std::end(buffer);
    char16_t* first = end;
    int place = 0;
    do {
        *--first = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
        if (++place == decimals)
            *--first = u'.';
    } while (magnitude > 0 || place <= decimals);
    if (scaled < 0)
        *--first = u'-';
    // QChar is a 16-bit UTF-16 unit like char16_t, so the written part of the buffer is read as
    // QChars.
    return QString(reinterpret_cast<const QChar*>(first), end - first);
}

double Decimal::value() const
{
    // The nearest double: {2415, 2} gives 24.15 only as closely as a double can hold it.
    return double(scaled) / double(power_of_ten(decimals));
}

QString Decimal::plain_text() const
{
    QString s = text();
    // Only texts with a point are trimmed, so a whole number with no decimals keeps its zeros:
    // 2.50 becomes 2.5, 3.00 becomes 3, and 100 stays 100.
    if (decimals > 0) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

Decimal preset_voltage(std::uint16_t preset_register)
{
    // Register 0 gives scaled -50, read as -5.0 V; register 100 gives 50, read as 5.0 V.
    return {qint64(preset_register) - preset_offset_tenths, 1};
}

std::pair<Decimal, Decimal> limit_ends(std::uint16_t limit_register, const Decimal& preset)
{
    // P in hundredths; L x 5 / 100 volts is L x 5 hundredths.
    const qint64 p = preset.scaled * power_of_ten(2 - preset.decimals);
    // Each Limit step is 5 hundredths, so register 20 gives a half window of 100 hundredths, which
    // is 1 V.
    const qint64 half_window = qint64(limit_register) * 5;
    // With preset register 30 (-2.0 V, -200 hundredths) and limit 20, the ends are -300 and -100,
    // giving -3.0 V and -1.0 V. Limit 200 would make the lower end -1200, which is raised to -1000
    // (-10.0 V).
    const qint64 lower = std::max(p - half_window, limit_floor_hundredths);
    const qint64 upper = std::min(p + half_window, limit_ceiling_hundredths);
    return {{hundredths_to_tenths(lower), 1}, {hundredths_to_tenths(upper), 1}};
}

std::optional<StatusValues> decode_first_values(QByteArrayView first_reply)
{
    // This single check covers every register index used below, 0 to 20.
    if (first_reply.size() < first_reply_length)
        return std::nullopt;
    const auto u = [first_reply](int r) { return register_word(first_reply, first_read_start, r); };
    const auto s = [&u](int r) { return signed_word(u(r)); };

    StatusValues v;
    v.output_voltage = {s(0), 1};
    v.output_current = {s(1), 1};
    v.output_pwm = {s(2), 1};
    v.dc_input = {s(3), 2};
    v.time = {u(5), 1};
    v.mult = {u(7), 1};
    // Time and Mult each carry one decimal, so their product carries two: Time 12.5 (125) times
    // Mult 2.0 (20) is 2500, read as 25.00.
    v.time_total = {qint64(u(5)) * u(7), 2};
    v.preset_percent = u(9);
    v.preset_voltage = preset_voltage(u(9));
    v.limit_percent = u(11);
    std::tie(v.limit_lower, v.limit_upper) = limit_ends(u(11), v.preset_voltage);
    v.pwm_setting = u(13);
    v.version = {u(19), 1};
    // Only the low byte of register 20 carries the input bits.
    v.inputs = input_lamps(std::uint8_t(u(20) & 0xFF));
    return v;
}

StatusTexts status_texts(const StatusValues& v)
{
    StatusTexts t;
    t.dc_input = v.dc_input.text();
    t.output_voltage = v.output_voltage.text() + QStringLiteral("V");
    t.output_current = v.output_current.text() + QStringLiteral("mA");
    t.output_pwm = v.output_pwm.text() + QStringLiteral("%");
    t.mult = v.mult.text();
    // Time 12.5 and Mult 2.0 give "12.5s(25s)", with the bracketed total shown without trailing
    // zeros.
    t.time =
        v.time.text() + QStringLiteral("s(") + v.time_total.plain_text() + QStringLiteral("s)");
    t.preset = QString::number(v.preset_percent) + QStringLiteral("%(") +
               v.preset_voltage.plain_text() + QStringLiteral("V)");
    // Each end sits in its own brackets, so the example above reads "20%((-3.0)V-(-1.0)V)".
    t.limit = QString::number(v.limit_percent) + QStringLiteral("%((") + v.limit_lower.text() +
              QStringLiteral(")V-(") + v.limit_upper.text() + QStringLiteral(")V)");
    t.pwm_setting = QString::number(v.pwm_setting) + QStringLiteral("%");
    t.version = u'V' + v.version.text();
    t.inputs = v.inputs;
    return t;
}

std::optional<StatusSample> decode_status(QByteArrayView first_reply, QByteArrayView second_reply)
{
    const auto values = decode_first_values(first_reply);
    if (!values)
        return std::nullopt;
    return decode_status(first_reply, second_reply, *values, status_texts(*values));
}

std::optional<StatusSample> decode_status(QByteArrayView first_reply, QByteArrayView second_reply,
                                          const StatusValues& values, const StatusTexts& texts)
{
    // decode_coefficient refuses a short second reply. The first reply is checked here as well,
    // because the raw words below are read from it whatever values were passed in.
    const auto coefficient = decode_coefficient(second_reply);
    if (first_reply.size() < first_reply_length || !coefficient)
        return std::nullopt;
    StatusSample sample;
    for (int i = 0; i < first_read_count; ++i)
        sample.first[std::size_t(i)] =
            register_word(first_reply, first_read_start, first_read_start + i);
    for (int i = 0; i < second_read_count; ++i)
        sample.second[std::size_t(i)] =
            register_word(second_reply, second_read_start, second_read_start + i);
    sample.coefficient = *coefficient;
    sample.values = values;
    sample.texts = texts;
    return sample;
}

QStringList status_csv_header()
{
    return {QStringLiteral("Timestamp"),
            QStringLiteral("Port"),
            QStringLiteral("Address"),
            QStringLiteral("Vout (V)"),
            QStringLiteral("Iout (mA)"),
            QStringLiteral("PWM (%)"),
            QStringLiteral("DC input (V)"),
            QStringLiteral("Time (s)"),
            QStringLiteral("Mult"),
            QStringLiteral("Preset (%)"),
            QStringLiteral("Preset (V)"),
            QStringLiteral("PWM setting (%)"),
            QStringLiteral("Limit (%)"),
            QStringLiteral("Limit lower (V)"),
            QStringLiteral("Limit upper (V)"),
            QStringLiteral("UP"),
            QStringLiteral("DOWN"),
            QStringLiteral("PRESET"),
            QStringLiteral("VIN EN"),
            QStringLiteral("Version"),
            QStringLiteral("Coefficient")};
}

QStringList status_csv_cells(const StatusSample& sample)
{
    QStringList cells = status_csv_value_cells(sample);
    // The time goes in front so that the cells line up with the header, whose first name is
    // Timestamp.
    cells.prepend(sample.time.toString(Qt::ISODateWithMs));
    return cells;
}

QStringList status_csv_value_cells(const StatusSample& sample)
{
    const StatusValues& v = sample.values;
    const auto bit = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    return {QString::number(sample.port),
            QString::number(sample.address),
            v.output_voltage.text(),
            v.output_current.text(),
            v.output_pwm.text(),
            v.dc_input.text(),
            v.time.text(),
            v.mult.text(),
            QString::number(v.preset_percent),
            v.preset_voltage.text(),
            QString::number(v.pwm_setting),
            QString::number(v.limit_percent),
            v.limit_lower.text(),
            v.limit_upper.text(),
            bit(v.inputs.out1),
            bit(v.inputs.out2),
            bit(v.inputs.out3),
            bit(v.inputs.out4),
            v.version.text(),
            QString::number(sample.coefficient)};
}

QString csv_line(const QStringList& cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (const QString& cell : cells) {
        // A cell is quoted only when it holds a comma, a double quote or a line break. Inside the
        // quotes each double quote is doubled, so a"b becomes "a""b".
        const bool needs_quotes = cell.contains(u',') || cell.contains(u'"') ||
                                  cell.contains(u'\n') || cell.contains(u'\r');
        if (!needs_quotes) {
            quoted.append(cell);
            continue;
        }
        QString escaped = cell;
        escaped.replace(u'"', QStringLiteral("\"\""));
        quoted.append(u'"' + escaped + u'"');
    }
    return quoted.join(u',');
}

} // namespace qrw
