#pragma once
// Com1: the program's one serial port, built on QSerialPort.
//
// It offers the operations the rest of the tool relies on: choose the port
// by its COM number, open and close it, apply line settings ("9600,n,8,2"),
// discard received bytes, count the bytes waiting, take every waiting byte
// and write a frame. It carries raw bytes. Every failure comes back as an
// error code; a port that another program holds is ComError::PortAlreadyOpen
// (8005), which the port scan tells apart from every other failure. A port
// that this user may not open is ComError::PermissionDenied (70), not held.

#include "link/port_map.h"
#include "link/port_status.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>

namespace qrw {

enum class ComError : int {
    None = 0,
    PermissionDenied = 70,    // the device or its lock file may not be used by this user
    InvalidSetting = 380,     // a settings text that cannot be applied
    InvalidPortNumber = 8002, // no device behind the number (also COM0)
    PortAlreadyOpen = 8005,   // held by another program
    DeviceUnavailable = 8012, // the device exists but cannot be used
    SetStateFailed = 8015,    // the line settings were refused by the device
    PortNotOpen = 8018,       // an operation that needs the open port
    ReadFailed = 8020,
    WriteFailed = 8021,
};

// The code a QSerialPort error stands for; the one place where the platform's
// errors become ours.
ComError com_error_from(QSerialPort::SerialPortError error);
// The code of an open that failed for the reason `state` stands for: only a
// port that another program really has is PortAlreadyOpen.
ComError com_error_of(PortState state);

class Com1 : public QObject {
    Q_OBJECT
public:
    // Received bytes held for the program at most: a few of the longest
    // reply (47 bytes). Past it the device keeps the rest, and a peer that
    // sends without pause costs neither memory nor time until the next
    // discard.
    static constexpr qint64 read_buffer_size = 256;

    explicit Com1(PortMap map, QObject* parent = nullptr);
    ~Com1() override;

    const PortMap& port_map() const { return map_; }
    void set_port_map(PortMap map) { map_ = std::move(map); }

    // The number the next open uses (CommPort). Cannot change while open.
    ComError set_comm_port(int number);
    int comm_port() const { return comm_port_; }

    bool is_open() const { return port_.isOpen(); }
    ComError open();
    ComError close();

    // "baud,parity,data bits,stop bits", e.g. "9600,n,8,2". May be applied
    // while the port is open; applied to the device at once then.
    ComError apply_settings(QStringView settings);

    // Discards every received byte (InBufferCount = 0).
    ComError discard_input();
    // Number of received bytes waiting; -1 when the port is not open.
    qsizetype bytes_waiting() const;
    // Takes every waiting byte, raw and in order of arrival.
    QByteArray take_input();
    // The waiting bytes, left waiting (for diagnostics).
    QByteArray peek_input();
    // Writes the frame in one write and hands it to the operating system at
    // once (QSerialPort would otherwise write only when the event loop runs,
    // and wake the loop twice a frame for its write buffer).
    ComError output(const QByteArray& frame);

    // Why the last open failed, in the system's words (Free after a
    // successful open).
    const PortStatus& last_open_status() const { return last_open_status_; }

    // The settings applied to the device, for tests and diagnostics.
    QSerialPort& serial_port() { return port_; }
    // How many opens have succeeded so far, for tests and diagnostics.
    int open_count() const { return open_count_; }

signals:
    // The device went away while open (an adapter unplugged, a pseudo-terminal
    // whose far side closed). The port has been closed.
    void device_lost();

private:
    void on_error(QSerialPort::SerialPortError error);
    // True when the error means that the device behind the open port is gone.
    bool device_gone(QSerialPort::SerialPortError error) const;

    PortMap map_;
    QSerialPort port_;
    PortStatus last_open_status_;
    int comm_port_ = 0;
    int open_count_ = 0;
    bool loss_pending_ = false; // a close for a lost device is queued
};

} // namespace qrw
