/*
 * Writes what the program prints: error lines and plain text go straight to the standard streams
 * with an immediate flush, and port state lines are built from a status's reason and advice. A
 * status sample comes out either as caption and value lines in the chosen language, read from its
 * texts, or as a JSON object, read mostly from its values with the texts, inputs and raw registers
 * beside them. json_line turns such an object into one compact line, so a watch run can print one
 * object per line.
 */
#include "cli/texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace qrw::cli {

void print_error(const QString& line)
{
    // The line goes in as the %s argument rather than as the format, so a percent sign in it
    // prints as itself; toUtf8 carries the Chinese texts as UTF-8 bytes.
    std::fprintf(stderr, "qrw418-cli: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void print_out(const QString& text)
{
    // fputs adds no newline, so the text has to bring its own, as sample_text and json_line do.
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString state_reason(const PortStatus& status)
{
    // A free port gives an empty reason, whatever reason or advice its status still holds.
    if (status.state == PortState::Free)
        return {};
    // When either part is empty the two join without the separator: a reason "permission denied"
    // with no advice stays "permission denied", and both empty give an empty text.
    if (status.advice.isEmpty() || status.reason.isEmpty())
        return status.reason + status.advice;
    return status.reason + QStringLiteral("; ") + status.advice;
}

QString state_line(const PortStatus& status, bool chinese)
{
    const QString reason = state_reason(status);
    const QString name = port_state_name(status.state, chinese);
    // A free port, having an empty reason, prints as its state name alone, with no trailing colon.
    return reason.isEmpty() ? name : name + QStringLiteral(": ") + reason;
}

namespace {

template <std::size_t N> QString register_line(const std::array<std::uint16_t, N>& registers)
{
    // Decimal words with single spaces between them: {1, 20, 300} gives "1 20 300", and an empty
    // array gives an empty text.
    QStringList words;
    for (std::uint16_t value : registers)
        words << QString::number(value);
    return words.join(QLatin1Char(' '));
}

template <std::size_t N> QJsonArray register_array(const std::array<std::uint16_t, N>& registers)
{
    QJsonArray array;
    // Each register goes in as an int, so the array holds plain numbers from 0 to 65535.
    for (std::uint16_t value : registers)
        array.append(int(value));
    return array;
}

QString on_off(bool on, bool chinese)
{
    return (on ? ui_text::cli_on : ui_text::cli_off).in(chinese);
}

} // namespace

QString sample_text(const StatusSample& sample, bool chinese)
{
    const StatusTexts& t = sample.texts;
    QString out;
    // Every line ends in a newline, the last included, so the text can go to print_out as it
    // stands.
    const auto line = [&out](const QString& caption, const QString& value) {
        out += QStringLiteral("%1: %2\n").arg(caption, value);
    };
    // The captions beside the values in the window, grouped by their frame.
    const QString output = ui_text::cli_output.in(chinese);
    const QString calibration = ui_text::cli_calibration.in(chinese);
    const QString potentiometer = ui_text::cli_potentiometer.in(chinese);
    const QString inputs = ui_text::cli_inputs.in(chinese);
    line(output + QStringLiteral(" Vout"), t.output_voltage);
    line(output + QStringLiteral(" Iout"), t.output_current);
    line(output + QStringLiteral(" PWM"), t.output_pwm);
    // Only the DC line gets a unit appended; the other texts are printed as the sample carries
    // them.
    line(calibration + QStringLiteral(" DC"), t.dc_input + QStringLiteral(" V"));
    line(potentiometer + QStringLiteral(" Time"), t.time);
    line(potentiometer + QStringLiteral(" Mult"), t.mult);
    line(potentiometer + QStringLiteral(" Preset"), t.preset);
    line(potentiometer + QStringLiteral(" Limit"), t.limit);
    line(potentiometer + QStringLiteral(" PWM"), t.pwm_setting);
    // The inputs out1 to out4 are printed as UP, DOWN, PRESET and VIN EN, the same order and
    // meaning as the JSON inputs object.
    line(inputs + QStringLiteral(" UP"), on_off(t.inputs.out1, chinese));
    line(inputs + QStringLiteral(" DOWN"), on_off(t.inputs.out2, chinese));
    line(inputs + QStringLiteral(" PRESET"), on_off(t.inputs.out3, chinese));
    line(inputs + QStringLiteral(" VIN EN"), on_off(t.inputs.out4, chinese));
    line(ui_text::cli_version.in(chinese), t.version);
    line(ui_text::cli_coefficient.in(chinese), QString::number(sample.coefficient));
    line(ui_text::cli_first_registers.in(chinese), register_line(sample.first));
    line(ui_text::cli_second_registers.in(chinese), register_line(sample.second));
    return out;
}

QJsonObject sample_json(const StatusSample& sample, const QString& device)
{
    const StatusValues& v = sample.values;
    const StatusTexts& t = sample.texts;
    // The values carry more than the texts: time_total, the preset and limit percents, the preset
    // voltage and the limit bounds have no text of their own.
    const QJsonObject values{
        {"output_voltage", v.output_voltage.value()},
        {"output_current", v.output_current.value()},
        {"output_pwm", v.output_pwm.value()},
        {"dc_input", v.dc_input.value()},
        {"time", v.time.value()},
        {"time_total", v.time_total.value()},
        {"mult", v.mult.value()},
        {"preset_percent", v.preset_percent},
        {"preset_voltage", v.preset_voltage.value()},
        {"limit_percent", v.limit_percent},
        {"limit_lower", v.limit_lower.value()},
        {"limit_upper", v.limit_upper.value()},
        {"pwm_setting", v.pwm_setting},
        {"version", v.version.value()},
    };
    const QJsonObject texts{
        {"output_voltage", t.output_voltage},
        {"output_current", t.output_current},
        {"output_pwm", t.output_pwm},
        {"dc_input", t.dc_input},
        {"time", t.time},
        {"mult", t.mult},
        {"preset", t.preset},
        {"limit", t.limit},
        {"pwm_setting", t.pwm_setting},
        {"version", t.version},
    };
    const QJsonObject inputs{{"up", v.inputs.out1},
                             {"down", v.inputs.out2},
                             {"preset", v.inputs.out3},
                             {"vin_en", v.inputs.out4}};
    // The keys stay English whatever the language; the time is written in ISO form with
    // milliseconds.
    return QJsonObject{
        {"time", sample.time.toString(Qt::ISODateWithMs)},
        {"port", sample.port},
        {"device", device},
        {"address", sample.address},
        {"values", values},
        {"texts", texts},
        {"inputs", inputs},
        {"coefficient", int(sample.coefficient)},
        {"registers", QJsonObject{{"first", register_array(sample.first)},
                                  {"second", register_array(sample.second)}}},
    };
}

QString json_line(const QJsonObject& object)
{
    // The compact form has no newline of its own; the one added here puts each object on its own
    // line.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

} // namespace qrw::cli
