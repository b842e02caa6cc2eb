#include "cli/texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace qrw::cli {

void print_error(const QString& line)
{
    std::fprintf(stderr, "qrw418-cli: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void print_out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

namespace {

template <std::size_t N> QString register_line(const std::array<std::uint16_t, N>& registers)
{
    QStringList words;
    for (std::uint16_t value : registers)
        words << QString::number(value);
    return words.join(QLatin1Char(' '));
}

template <std::size_t N> QJsonArray register_array(const std::array<std::uint16_t, N>& registers)
{
    QJsonArray array;
    for (std::uint16_t value : registers)
        array.append(int(value));
    return array;
}

QString on_off(bool on, bool chinese)
{
    return on ? text(chinese, "on", "亮") : text(chinese, "off", "灭");
}

} // namespace

QString reading_text(const Reading& reading, bool chinese)
{
    const StatusTexts& t = reading.texts;
    QString out;
    const auto line = [&out](const QString& caption, const QString& value) {
        out += QStringLiteral("%1: %2\n").arg(caption, value);
    };
    // The captions beside the values in the window, grouped by their frame.
    const QString output = text(chinese, "Output", "输出值");
    const QString calibration = text(chinese, "Calibration", "输入电压校准");
    const QString potentiometer = text(chinese, "Input Potentiometer", "输入电位器");
    const QString inputs = text(chinese, "Input Status", "输入口状态");
    line(output + QStringLiteral(" Vout"), t.output_voltage);
    line(output + QStringLiteral(" Iout"), t.output_current);
    line(output + QStringLiteral(" PWM"), t.output_pwm);
    line(calibration + QStringLiteral(" DC"), t.dc_input + QStringLiteral(" V"));
    line(potentiometer + QStringLiteral(" Time"), t.time);
    line(potentiometer + QStringLiteral(" Mult"), t.mult);
    line(potentiometer + QStringLiteral(" Preset"), t.preset);
    line(potentiometer + QStringLiteral(" Limit"), t.limit);
    line(potentiometer + QStringLiteral(" PWM"), t.pwm_setting);
    line(inputs + QStringLiteral(" UP"), on_off(t.inputs.out1, chinese));
    line(inputs + QStringLiteral(" DOWN"), on_off(t.inputs.out2, chinese));
    line(inputs + QStringLiteral(" PRESET"), on_off(t.inputs.out3, chinese));
    line(inputs + QStringLiteral(" VIN EN"), on_off(t.inputs.out4, chinese));
    line(text(chinese, "Module Version", "模块版本"), t.version);
    line(text(chinese, "Coefficient", "校准系数"), QString::number(reading.coefficient));
    line(text(chinese, "Registers 0-20", "寄存器 0-20"), register_line(reading.first));
    line(text(chinese, "Registers 21-40", "寄存器 21-40"), register_line(reading.second));
    return out;
}

QJsonObject reading_json(const Reading& reading, const QString& port, int address)
{
    const StatusTexts& t = reading.texts;
    QJsonObject texts{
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
    QJsonObject inputs{{"up", t.inputs.out1},
                       {"down", t.inputs.out2},
                       {"preset", t.inputs.out3},
                       {"vin_en", t.inputs.out4}};
    return QJsonObject{
        {"time", QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
        {"port", port},
        {"address", address},
        {"texts", texts},
        {"inputs", inputs},
        {"coefficient", int(reading.coefficient)},
        {"registers", QJsonObject{{"first", register_array(reading.first)},
                                  {"second", register_array(reading.second)}}},
    };
}

namespace {

QString csv_cell(const QString& cell)
{
    if (!cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('"')))
        return cell;
    QString quoted = cell;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString reading_csv_header()
{
    return QStringLiteral("time,port,address,output_voltage,output_current,output_pwm,dc_input,"
                          "time_setting,mult,preset,limit,pwm_setting,version,up,down,preset_in,"
                          "vin_en,coefficient\n");
}

QString reading_csv_row(const Reading& reading, const QString& port, int address)
{
    const StatusTexts& t = reading.texts;
    const QStringList cells{QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                            port,
                            QString::number(address),
                            t.output_voltage,
                            t.output_current,
                            t.output_pwm,
                            t.dc_input,
                            t.time,
                            t.mult,
                            t.preset,
                            t.limit,
                            t.pwm_setting,
                            t.version,
                            QString::number(int(t.inputs.out1)),
                            QString::number(int(t.inputs.out2)),
                            QString::number(int(t.inputs.out3)),
                            QString::number(int(t.inputs.out4)),
                            QString::number(reading.coefficient)};
    QStringList quoted;
    for (const QString& cell : cells)
        quoted << csv_cell(cell);
    return quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString json_line(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

} // namespace qrw::cli
