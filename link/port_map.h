#pragma once
// Which device stands behind each port number COM1..COM16.
//
// On Windows COMn is the device itself. On Linux the serial devices that the
// system reports take COM1, COM2, ... in order: built-in UARTs first (ttyS*,
// ttyAMA*), then USB adapters (ttyUSB*, ttyACM*), each group in natural
// order; an adapter with a stable name under /dev/serial/by-id/ is named
// through it. The environment variable QRW418_PORTS ("COM3=/dev/pts/4;COM5=...")
// replaces that map when set; it is how virtual modules and test rigs appear
// as COM ports.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

class QTextStream;

namespace qrw {

class PortMap {
public:
    static constexpr int first_port = 1;
    static constexpr int last_port = 16;

    // The map of this machine: QRW418_PORTS when it is set and not empty,
    // otherwise the platform's own naming.
    static PortMap from_environment();
    // The platform's own naming from the devices the system reports.
    static PortMap from_system();
    // Linux naming from a list of device paths (as the system reports them).
    // A device that has a stable name (its link under /dev/serial/by-id/,
    // keyed by the device path) is named through it, so that an adapter
    // plugged in again under another ttyUSB number is still found.
    static PortMap from_devices(const QStringList& device_paths,
                                const QHash<QString, QString>& stable_names = {});
    // The links in `directory`, keyed by the device each leads to.
    static QHash<QString, QString>
    stable_names_in(const QString& directory = QStringLiteral("/dev/serial/by-id"));
    // "COM3=/dev/pts/4;COM5=/dev/ttyUSB0". A malformed entry is skipped with
    // one line on `warnings`.
    static PortMap from_text(QStringView text, QTextStream* warnings);

    // The device for COMn; empty when n has none (also for n outside 1..16).
    QString device(int com_number) const;
    void set_device(int com_number, const QString& device);
    // The number of `device`; 0 when the map has none.
    int com_of(const QString& device) const;

    // This map with the devices of `fresh` that it lacks: every device keeps
    // its number (also one that is gone for now, so that it gets it back),
    // a new one takes the lowest free number, in the order of `fresh`.
    PortMap merged_with(const PortMap& fresh) const;

private:
    std::array<QString, last_port + 1> devices_;
};

} // namespace qrw
