#pragma once
// What stands in the way of a port: free, held by another program, not
// allowed to this user, gone, not a serial device, or another failure, with
// the system's own words for it.
//
// The port scan, the port choice and the command-line tool all tell the user
// the same line for a port that does not open; a port counts as held (and so
// stays listed) only when another program really has it.

#include "link/port_map.h"

#include <QSerialPort>
#include <QString>
#include <optional>

namespace qrw {

enum class PortState { Free, Held, PermissionDenied, Missing, NotSerial, Failed };

struct PortStatus {
    int com = 0;
    QString device;
    PortState state = PortState::Failed;
    QString reason; // the system's words, e.g. "permission denied"
    QString advice; // what the user can do about it; may be empty
};

// Opens and closes the device behind COM`com` to tell its state. Touches no
// port that is open in this program other than through its own open.
PortStatus probe_port_status(const PortMap& map, int com);

// "COM1 (/dev/ttyUSB0): permission denied; on Linux add your user to the
// "dialout" group": one line for a port that does not open. Empty for a
// free port.
QString port_failure_line(const PortStatus& status);

// The short name of a state in the chosen language ("free", "held",
// "permission denied", ...; "空闲", "被占用", ...).
QString port_state_name(PortState state, bool chinese);

// Why an open of `device` (the path the map names) failed, after the serial
// port reported `error` with `error_text`: looks at the device and its lock
// file to tell a real holder from a permission problem.
PortStatus diagnose_open_failure(int com, const QString& device, QSerialPort::SerialPortError error,
                                 const QString& error_text);

// A port whose lock file a running program holds: Held, with that program
// in the reason. Asked before every open, because the serial port counts a
// lock older than half a minute as left over and would take the port from
// its holder.
std::optional<PortStatus> lock_holder(int com, const QString& device);

// The path a port is opened through: a symbolic link (a stable adapter name)
// is followed afresh at each open, so that the lock taken is the one every
// other program takes for the same device.
QString device_to_open(const QString& device);

} // namespace qrw
