/*
 * Turns the command-line arguments into Options, or into help text, version text or a usage error
 * with exit code 2. One table of commands drives both the help output and which options each
 * command accepts. Parsing runs in two passes. The first matches the command and gathers "--name
 * value" pairs, checking each against that command's options. The second converts and range-checks
 * each value into Options, returning at the first problem. Help and version requests end parsing
 * as soon as they are met.
 */
#include "cli/options.h"

#include <QRegularExpression>
#include <cmath>
#include <map>
#include <variant>
#include <vector>

namespace qrw::cli {

namespace {

// An option with an empty value name is a flag: it takes no value and refuses "--flag=x". Any
// other option consumes the next argument or the text after '='.
struct OptionDef {
    QString name;  // without the leading "--"
    QString value; // the value's name in the help; empty for a flag
    QString help;
};

// The options list is the whole set a command accepts; any other name given after this command is
// a usage error.
struct CommandDef {
    Command command;
    QString name;
    QString synopsis;
    QString summary;
    std::vector<OptionDef> options;
};

// Shared by several commands, so their help lines stay identical.
const OptionDef port_option{"port", "P", "COM number (3, COM3) or device path (/dev/ttyUSB0)"};
const OptionDef lang_option{"lang", "zh|en", "language of texts (default from the locale)"};
const OptionDef address_option{"address", "N", "module address, 1 to 254 (default 1)"};
const OptionDef help_option{"help", "", "show this help and exit"};

// Built once on first use. Its order is the order of commands in the overall help.
const std::vector<CommandDef>& commands()
{
    static const std::vector<CommandDef> list{
        {Command::Ports,
         "ports",
         "ports [--lang zh|en]",
         "List COM1 to COM16 as the window maps them: device and state (free, held, "
         "permission denied, missing, not a serial device, failed) with the reason.",
         {lang_option, help_option}},
        {Command::Status,
         "status",
         "status --port P [--address N] [--json]",
         "One poll of the module (both reads): every value the window shows, the "
         "calibration coefficient and the raw registers.",
         {port_option,
          address_option,
          {"json", "", "print one JSON object, numbers as numbers"},
          lang_option,
          help_option}},
        {Command::Watch,
         "watch",
         "watch --port P [--address N] [--interval MS] [--count N] [--csv|--json]",
         "Poll the module every interval, one line per tick. A failed tick prints its "
         "reason on standard error and the watch goes on; SIGINT, SIGTERM or SIGHUP end it.",
         {port_option,
          address_option,
          {"interval", "MS", "time between polls, at least 100 ms (default 500)"},
          {"count", "N", "stop after N ticks, at least 1 (default: until stopped)"},
          {"csv", "", "print CSV rows with a header line"},
          {"json", "", "print one JSON object a line"},
          lang_option,
          help_option}},
        {Command::Calibrate,
         "calibrate",
         "calibrate --port P --true-voltage V [--address N] [--yes] [--retries K] "
         "[--no-verify] [--check-bus [--timeout MS]] [--json]",
         "Calibrate the DC input-voltage measurement: read the status, compute the new "
         "coefficient as the window's Set does, confirm, write it in four steps one "
         "second apart, then verify. The write goes to address 0: every module on the "
         "line receives it.",
         {port_option,
          {"true-voltage", "V", "the measured true DC input voltage, a positive number of volts"},
          address_option,
          {"yes", "", "do not ask for confirmation"},
          {"retries", "K", "retries of a failed command frame, 0 to 100 (default 2)"},
          {"no-verify", "", "do not wait for the module to report the new coefficient"},
          {"check-bus", "", "scan first and refuse when more than one module answers"},
          {"timeout", "MS",
           "reply time-out per address of --check-bus, 10 to 5000 ms (default 100)"},
          {"json", "", "print the result as one JSON object"},
          lang_option,
          help_option}},
        {Command::Scan,
         "scan",
         "scan --port P [--from A] [--to B] [--timeout MS] [--json]",
         "Find the addresses that answer a read of the version register, with each "
         "module's version.",
         {port_option,
          {"from", "A", "first address, 1 to 254 (default 1)"},
          {"to", "B", "last address, 1 to 254, not below --from (default 254)"},
          {"timeout", "MS", "reply time-out per address, 10 to 5000 ms (default 100)"},
          {"json", "", "print one JSON object"},
          lang_option,
          help_option}},
    };
    return list;
}

// The numbers here repeat the ExitCode values, so both must change together.
QString exit_code_help()
{
    return QStringLiteral("Exit status:\n"
                          "  0   success\n"
                          "  2   usage error: a bad command, option or value (nothing opened)\n"
                          "  3   the port cannot be opened (the reason is printed)\n"
                          "  4   no valid reply from the module\n"
                          "  5   new coefficient out of range (nothing written)\n"
                          "  6   write failed\n"
                          "  7   verification failed\n"
                          "  8   --check-bus: more than one module answers on the line\n"
                          "  9   declined at the confirmation (nothing written)\n");
}

QString options_help(const std::vector<OptionDef>& options)
{
    QString text;
    for (const OptionDef& option : options) {
        QString left = QStringLiteral("--") + option.name;
        if (!option.value.isEmpty())
            left += QLatin1Char(' ') + option.value;
        // A width of -22 pads the name column on the right to 22 characters. For example, "--port
        // P" gets 14 spaces. A longer entry is not cut and pushes its help text out of line.
        text += QStringLiteral("  %1  %2\n").arg(left, -22).arg(option.help);
    }
    return text;
}

// Synopsis, summary, the command's options, then the exit codes, each block separated by a blank
// line.
QString command_help(const CommandDef& command_def)
{
    return QStringLiteral("Usage: qrw418-cli %1\n\n%2\n\nOptions:\n%3\n%4")
        .arg(command_def.synopsis, command_def.summary, options_help(command_def.options),
             exit_code_help());
}

// No options are set, so main prints the line and returns exit code 2 without opening anything.
Parsed usage_error(const QString& line)
{
    Parsed parsed;
    parsed.error = line;
    parsed.exit_code = ExitCode::Usage;
    return parsed;
}

// Accepts an optional plus sign and one to nine digits. The result therefore never exceeds
// 999,999,999. It rejects "-1", " 5", "1e3" and "0x10". Leading zeros pass: "007" reads as 7.
std::optional<long long> whole_number(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+]?[0-9]{1,9}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

} // namespace

std::optional<PortChoice> port_choice(const QString& text)
{
    // An optional COM prefix in any letter case, then one or two digits. "3", "com3", "COM16" and
    // "03" match. "COM0" and "COM17" match but fail the 1-to-16 test, and they are refused rather
    // than taken as paths.
    static const QRegularExpression com(QStringLiteral("^(?:[Cc][Oo][Mm])?([0-9]{1,2})$"));
    const auto match = com.match(text);
    if (match.hasMatch()) {
        const int number = match.captured(1).toInt();
        if (number < 1 || number > 16)
            return std::nullopt;
        return PortChoice{number, {}};
    }
    // Any text starting with '/' is a device path with port number 0. "ttyUSB0" without the slash
    // is refused.
    if (text.startsWith(QLatin1Char('/')))
        return PortChoice{0, text};
    return std::nullopt;
}

// Lists the commands with their names padded to 10 characters. Then come each command's options,
// the common options and the exit codes, so one help output covers every command.
QString overall_help()
{
    QString text = QStringLiteral(
        "Usage: qrw418-cli COMMAND [OPTIONS]\n\n"
        "Headless twin of the QRW418 service tool for scripts and production lines: the same "
        "link, decoding and calibration code as the window.\n\n"
        "Commands:\n");
    for (const CommandDef& command_def : commands())
        text += QStringLiteral("  %1  %2\n").arg(command_def.name, -10).arg(command_def.summary);
    text += QLatin1Char('\n');
    for (const CommandDef& command_def : commands()) {
        text += QStringLiteral("Options of %1 (qrw418-cli %2):\n")
                    .arg(command_def.name, command_def.synopsis);
        text += options_help(command_def.options);
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("Common options:\n"
                           "  --help                  show this help, or a command's help\n"
                           "  --version               show the version\n\n"
                           "Ports: COMn maps to a device as in the window (QRW418_PORTS "
                           "replaces the map when set).\n\n");
    text += exit_code_help();
    return text;
}

Parsed parse_command_line(const QStringList& args, bool chinese_locale)
{
    // With no arguments at all the result is a usage error, not the help.
    if (args.isEmpty())
        return usage_error(QStringLiteral("a command is needed: ports, status, watch, "
                                          "calibrate or scan (see --help)"));
    const QString first = args.front();
    // Help and version are recognised here only as the first argument; "help" also works as a
    // plain word.
    if (first == u"--help" || first == u"-h" || first == u"help") {
        Parsed parsed;
        parsed.output = overall_help();
        return parsed;
    }
    if (first == u"--version") {
        Parsed parsed;
        parsed.output = QStringLiteral("qrw418-cli " QRW418_VERSION "\n");
        return parsed;
    }
    const CommandDef* command_def = nullptr;
    for (const CommandDef& candidate : commands())
        if (candidate.name == first)
            command_def = &candidate;
    if (!command_def)
        return usage_error(QStringLiteral("unknown command '%1': ports, status, watch, "
                                          "calibrate or scan (see --help)")
                               .arg(first));

    // Gather the options: "--name value" or "--name=value".
    std::map<QString, QString> values;
    // Arguments are read left to right, and the first error, help or version request ends the
    // loop. So "--port x --help" prints help, while "--bogus --help" reports the unknown option.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--version") {
            Parsed parsed;
            parsed.output = QStringLiteral("qrw418-cli " QRW418_VERSION "\n");
            return parsed;
        }
        // Every argument after the command must be an option; bare words are refused.
        if (!arg.startsWith(QStringLiteral("--")))
            return usage_error(QStringLiteral("unexpected argument '%1'").arg(arg));
        QString name = arg.mid(2);
        std::optional<QString> inline_value;
        // The split is at the first '='. So "--port=COM3" gives name port and value COM3.
        // "--timeout=" gives an empty value that fails the number test later.
        if (const auto eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            inline_value = name.mid(eq + 1);
            name = name.left(eq);
        }
        const OptionDef* option = nullptr;
        for (const OptionDef& candidate : command_def->options)
            if (candidate.name == name)
                option = &candidate;
        // An option must belong to this command: "ports --json" is refused.
        if (!option)
            return usage_error(QStringLiteral("%1 has no option --%2 (see %1 --help)")
                                   .arg(command_def->name, name));
        if (name == u"help") {
            Parsed parsed;
            parsed.output = command_help(*command_def);
            return parsed;
        }
        // Repeating an option is refused even with the same value, flags included.
        if (values.count(name))
            return usage_error(QStringLiteral("--%1 is given twice").arg(name));
        if (option->value.isEmpty()) {
            if (inline_value)
                return usage_error(QStringLiteral("--%1 takes no value").arg(name));
            values[name] = QString();
        } else if (inline_value) {
            values[name] = *inline_value;
        } else if (i + 1 < args.size()) {
            values[name] = args[++i];
        } else {
            // An option needing a value as the last argument gets its own help text in the error.
            return usage_error(QStringLiteral("--%1 needs a value: %2").arg(name, option->help));
        }
    }

    Options options;
    options.command = command_def->command;
    // The locale sets the default language; a valid --lang replaces it below.
    options.chinese = chinese_locale;
    const auto has = [&](const char* name) { return values.count(QString::fromLatin1(name)) > 0; };
    const auto value = [&](const char* name) { return values[QString::fromLatin1(name)]; };
    // Returns either the number or a ready usage error, so each caller can return the error
    // unchanged. The message names the option, echoes its text and says what is accepted.
    const auto whole_in = [&](const char* name, long long low, long long high,
                              const QString& accepts) -> std::variant<long long, Parsed> {
        const auto number = whole_number(value(name));
        if (!number || *number < low || *number > high)
            return usage_error(QStringLiteral("--%1 '%2': %3")
                                   .arg(QString::fromLatin1(name), value(name), accepts));
        return *number;
    };

    if (has("lang")) {
        const QString lang = value("lang");
        if (lang != u"zh" && lang != u"en")
            return usage_error(QStringLiteral("--lang '%1': zh or en").arg(lang));
        options.chinese = lang == u"zh";
    }
    // Every command but ports needs a port. This is checked before any numeric option, so a
    // missing port is reported first.
    if (command_def->command != Command::Ports) {
        if (!has("port"))
            return usage_error(QStringLiteral("--port is needed: a COM number (3, COM3) or a "
                                              "device path"));
        const auto port = port_choice(value("port"));
        if (!port)
            return usage_error(QStringLiteral("--port '%1': a COM number from 1 to 16 (3, COM3) "
                                              "or a device path starting with /")
                                   .arg(value("port")));
        options.port = *port;
    }
    if (has("address")) {
        const auto number =
            whole_in("address", 1, 254, QStringLiteral("a whole number from 1 to 254"));
        if (auto* bad = std::get_if<Parsed>(&number))
            return *bad;
        options.address = int(std::get<long long>(number));
    }
    // Read for any command; only commands whose table lists --json can have set it.
    options.json = has("json");
    // The upper bound, 86,400,000 ms, is one day.
    if (has("interval")) {
        const auto number =
            whole_in("interval", 100, 86'400'000,
                     QStringLiteral("a whole number of milliseconds, at least 100"));
        if (auto* bad = std::get_if<Parsed>(&number))
            return *bad;
        options.interval = std::chrono::milliseconds(std::get<long long>(number));
    }
    if (has("count")) {
        const auto number =
            whole_in("count", 1, 999'999'999, QStringLiteral("a whole number, at least 1"));
        if (auto* bad = std::get_if<Parsed>(&number))
            return *bad;
        options.count = int(std::get<long long>(number));
    }
    // Only watch accepts --csv, so this clash can only arise there. Format is chosen as csv, then
    // json, then text.
    if (has("csv") && has("json"))
        return usage_error(QStringLiteral("--csv and --json exclude each other"));
    options.format = has("csv")    ? WatchFormat::Csv
                     : has("json") ? WatchFormat::Json
                                   : WatchFormat::Text;

    if (command_def->command == Command::Calibrate) {
        if (!has("true-voltage"))
            return usage_error(QStringLiteral("--true-voltage is needed: the measured voltage, a "
                                              "positive number of volts"));
        // Digits with at most one point: the form the calibration box accepts.
        static const QRegularExpression decimal(QStringLiteral("^[0-9]*\\.?[0-9]*$"));
        const QString text = value("true-voltage");
        bool ok = false;
        const double volts = text.toDouble(&ok);
        // Zero, "0.0" and any non-finite result are refused as well, so true_voltage is always a
        // positive finite number.
        if (!decimal.match(text).hasMatch() || !ok || !std::isfinite(volts) || volts <= 0)
            return usage_error(QStringLiteral("--true-voltage '%1': a positive number of volts "
                                              "(digits with at most one point, e.g. 24.00)")
                                   .arg(text));
        options.true_voltage = volts;
        // These calibrate-only settings are filled only for that command; other commands keep the
        // Options defaults.
        options.yes = has("yes");
        options.verify = !has("no-verify");
        options.check_bus = has("check-bus");
        if (has("retries")) {
            const auto number =
                whole_in("retries", 0, 100, QStringLiteral("a whole number from 0 to 100"));
            if (auto* bad = std::get_if<Parsed>(&number))
                return *bad;
            options.retries = int(std::get<long long>(number));
        }
    }
    // Only scan lists --from and --to, so for other commands these keep their defaults.
    if (has("from")) {
        const auto number =
            whole_in("from", 1, 254, QStringLiteral("a whole number from 1 to 254"));
        if (auto* bad = std::get_if<Parsed>(&number))
            return *bad;
        options.from = int(std::get<long long>(number));
    }
    if (has("to")) {
        const auto number = whole_in("to", 1, 254, QStringLiteral("a whole number from 1 to 254"));
        if (auto* bad = std::get_if<Parsed>(&number))
            return *bad;
        options.to = int(std::get<long long>(number));
    }
    // The order check compares whatever Options holds, defaults included, when only one of the two
    // is given. "--from 10 --to 5" is refused.
    if (options.from > options.to)
        return usage_error(
            QStringLiteral("--to %1: not below --from %2").arg(options.to).arg(options.from));
    // The time-out is shared by scan and by the --check-bus scan of calibrate, with the same 10 to
    // 5000 ms range.
    if (has("timeout")) {
        const auto number = whole_in("timeout", 10, 5000,
                                     QStringLiteral("a whole number of milliseconds, 10 to 5000"));
        if (auto* bad = std::get_if<Parsed>(&number))
            return *bad;
        options.timeout = std::chrono::milliseconds(std::get<long long>(number));
    }

    // Success carries the options with empty output and error, so main goes on to run the command.
    Parsed parsed;
    parsed.options = options;
    return parsed;
}

} // namespace qrw::cli
