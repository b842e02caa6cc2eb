#pragma once
// The command line of qrw418-cli: one command, then its options. Every value
// is checked here, before any port is opened; a bad one ends the run with the
// usage exit code and one line naming the option and what it accepts.

#include "cli/exit_codes.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace qrw::cli {

// The addresses a scan or the bus check covers by default.
inline constexpr int lowest_scan_address = 1;
inline constexpr int highest_scan_address = 254;

enum class Command { Ports, Status, Watch, Calibrate, Scan };
enum class WatchFormat { Text, Csv, Json };

// --port: a COM number ("3", "COM3") or a device path ("/dev/ttyUSB0").
struct PortChoice {
    int com = 0;    // 1..16 when given as a number
    QString device; // set when given as a path
};

struct Options {
    Command command = Command::Status;
    bool chinese = false;
    PortChoice port;
    int address = 1;
    bool json = false;
    // watch
    std::chrono::milliseconds interval{500};
    std::optional<int> count;
    WatchFormat format = WatchFormat::Text;
    // calibrate
    double true_voltage = 0;
    bool yes = false;
    int retries = 2;
    bool verify = true;
    bool check_bus = false;
    // scan (and the bus check)
    int from = 1;
    int to = 254;
    std::chrono::milliseconds timeout{100};
};

// What the command line asks for: options to run with, or a text to print
// (help, version, or the usage error) and the exit code to end with.
struct Parsed {
    std::optional<Options> options;
    QString output; // printed on standard output (help, version)
    QString error;  // printed on standard error (one line)
    ExitCode exit_code = ExitCode::Success;
};

// args without the program name.
Parsed parse_command_line(const QStringList& args, bool chinese_locale);

// The checks of single values, shared with the help texts' ranges.
std::optional<PortChoice> port_choice(const QString& text);

// The overall help: commands, common options and the exit codes.
QString overall_help();

} // namespace qrw::cli
