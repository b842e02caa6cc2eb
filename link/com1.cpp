#include "link/com1.h"

#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace qrw {

ComError com_error_from(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
        return ComError::None;
    case QSerialPort::PermissionError: // held, or not allowed: see com_error_of()
        return ComError::PortAlreadyOpen;
    case QSerialPort::DeviceNotFoundError:
        return ComError::InvalidPortNumber;
    case QSerialPort::OpenError:
    case QSerialPort::ResourceError:
        return ComError::DeviceUnavailable;
    case QSerialPort::NotOpenError:
        return ComError::PortNotOpen;
    case QSerialPort::UnsupportedOperationError:
        return ComError::SetStateFailed;
    case QSerialPort::ReadError:
        return ComError::ReadFailed;
    case QSerialPort::WriteError:
    case QSerialPort::TimeoutError:
        return ComError::WriteFailed;
    case QSerialPort::UnknownError:
        break;
    }
    return ComError::DeviceUnavailable;
}

ComError com_error_of(PortState state)
{
    switch (state) {
    case PortState::Free:
        return ComError::None;
    case PortState::Held:
        return ComError::PortAlreadyOpen;
    case PortState::PermissionDenied:
        return ComError::PermissionDenied;
    case PortState::Missing:
        return ComError::InvalidPortNumber;
    case PortState::NotSerial:
    case PortState::Failed:
        break;
    }
    return ComError::DeviceUnavailable;
}

Com1::Com1(PortMap map, QObject* parent) : QObject(parent), map_(std::move(map))
{
    port_.setBaudRate(9600);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::TwoStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setReadBufferSize(read_buffer_size);
    connect(&port_, &QSerialPort::errorOccurred, this, &Com1::on_error);
}

Com1::~Com1()
{
    if (port_.isOpen())
        port_.close();
}

ComError Com1::set_comm_port(int number)
{
    if (port_.isOpen())
        return ComError::PortAlreadyOpen;
    comm_port_ = number;
    return ComError::None;
}

ComError Com1::open()
{
    if (port_.isOpen())
        return ComError::PortAlreadyOpen;
    const QString device = map_.device(comm_port_);
    if (device.isEmpty()) {
        last_open_status_ = diagnose_open_failure(comm_port_, device, QSerialPort::NoError, {});
        return ComError::InvalidPortNumber;
    }
    // Through the path each time: a stable name that now leads to another
    // device (an adapter plugged in again) is followed.
    if (auto held = lock_holder(comm_port_, device)) {
        last_open_status_ = std::move(*held);
        return ComError::PortAlreadyOpen;
    }
    const QString path = device_to_open(device);
#ifdef Q_OS_UNIX
    // A device that is not there cannot open. The serial port's own open
    // would first create its lock file, write it to disk and remove it again:
    // at start-up, where every mapped number is tried, a disk write for each
    // absent adapter. The outcome is the same as the failed open's.
    if (!QFileInfo::exists(path)) {
        last_open_status_ =
            diagnose_open_failure(comm_port_, device, QSerialPort::DeviceNotFoundError, {});
        if (last_open_status_.state == PortState::Missing)
            return com_error_of(last_open_status_.state);
    }
#endif
    port_.setPortName(path);
    if (!port_.open(QIODevice::ReadWrite)) {
        const ComError code = com_error_from(port_.error());
        last_open_status_ =
            diagnose_open_failure(comm_port_, device, port_.error(), port_.errorString());
        port_.clearError();
        // The state the device was found in decides, so that only a real
        // holder counts as PortAlreadyOpen; an unexplained failure keeps the
        // serial port's own code.
        if (last_open_status_.state != PortState::Failed || code == ComError::PortAlreadyOpen ||
            code == ComError::None)
            return com_error_of(last_open_status_.state);
        return code;
    }
    last_open_status_ = {comm_port_, device, PortState::Free, {}, {}};
    ++open_count_;
    return ComError::None;
}

ComError Com1::close()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
    return ComError::None;
}

ComError Com1::apply_settings(QStringView settings)
{
    const auto parts = settings.split(QLatin1Char(','));
    if (parts.size() != 4)
        return ComError::InvalidSetting;
    bool ok = false;
    const int baud = parts[0].trimmed().toInt(&ok);
    if (!ok || baud <= 0)
        return ComError::InvalidSetting;

    QSerialPort::Parity parity;
    const QString p = parts[1].trimmed().toString().toLower();
    if (p == u"n")
        parity = QSerialPort::NoParity;
    else if (p == u"e")
        parity = QSerialPort::EvenParity;
    else if (p == u"o")
        parity = QSerialPort::OddParity;
    else if (p == u"m")
        parity = QSerialPort::MarkParity;
    else if (p == u"s")
        parity = QSerialPort::SpaceParity;
    else
        return ComError::InvalidSetting;

    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return ComError::InvalidSetting;

    QSerialPort::StopBits stop;
    const auto s = parts[3].trimmed();
    if (s == u"1")
        stop = QSerialPort::OneStop;
    else if (s == u"1.5")
        stop = QSerialPort::OneAndHalfStop;
    else if (s == u"2")
        stop = QSerialPort::TwoStop;
    else
        return ComError::InvalidSetting;

    const bool applied = port_.setBaudRate(baud) && port_.setParity(parity) &&
                         port_.setDataBits(QSerialPort::DataBits(bits)) &&
                         port_.setStopBits(stop) &&
                         port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!applied) {
        port_.clearError();
        return ComError::SetStateFailed;
    }
    return ComError::None;
}

ComError Com1::discard_input()
{
    if (!port_.isOpen())
        return ComError::PortNotOpen;
    // A read buffer filled up to its size has switched the port's read
    // notification off; only then is there anything to switch on again.
    const bool buffer_full = port_.bytesAvailable() >= read_buffer_size;
    // Drops both what QSerialPort has buffered and what the driver holds.
    port_.clear(QSerialPort::Input);
    // A read, of nothing now that the buffer is cleared, switches the read
    // notification on again; without it a port flooded up to its buffer's
    // size would take in nothing more. A buffer that was not full left it on,
    // and the read (about a thousand instructions, four times a poll tick)
    // is skipped.
    if (buffer_full)
        (void)port_.readAll();
    return ComError::None;
}

qsizetype Com1::bytes_waiting() const
{
    return port_.isOpen() ? port_.bytesAvailable() : -1;
}

QByteArray Com1::take_input()
{
    return port_.isOpen() ? port_.readAll() : QByteArray();
}

QByteArray Com1::peek_input()
{
    return port_.isOpen() ? port_.peek(port_.bytesAvailable()) : QByteArray();
}

ComError Com1::output(const QByteArray& frame)
{
    if (!port_.isOpen())
        return ComError::PortNotOpen;
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // The whole frame in one system call on the device. Through
    // QSerialPort::write the frame would wait in its write buffer, and the
    // buffer's write notification would be switched on and off again around
    // it: two wake-ups of the event loop and an extra poll for every frame.
    while (done < frame.size()) {
        const ssize_t n = ::write(int(port_.handle()), frame.constData() + done,
                                  std::size_t(frame.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // a full device buffer or a failure: QSerialPort takes over
    }
    if (done == frame.size())
        return ComError::None;
#endif
    // What is left goes through QSerialPort, which queues it when the device
    // is full and reports a failed device as it does for a read.
    const QByteArrayView rest = QByteArrayView(frame).sliced(done);
    if (port_.write(rest.data(), rest.size()) != rest.size())
        return ComError::WriteFailed;
    port_.flush();
    return port_.isOpen() ? ComError::None : ComError::WriteFailed;
}

void Com1::on_error(QSerialPort::SerialPortError error)
{
    // A device that has gone away keeps failing every read; close it so that
    // the next "ensure open" tries the device afresh and the caller learns of
    // the loss through a closed port.
    // The close is queued: the error is raised from inside the port's own
    // read notification. It is queued once, for this open of the port only;
    // the notifications that fail meanwhile raise nothing more.
    if (!port_.isOpen() || loss_pending_ || !device_gone(error))
        return;
    loss_pending_ = true;
    const int this_open = open_count_;
    QMetaObject::invokeMethod(
        this,
        [this, this_open] {
            loss_pending_ = false;
            if (port_.isOpen() && open_count_ == this_open) {
                port_.close();
                port_.clearError();
                emit device_lost();
            }
        },
        Qt::QueuedConnection);
}

bool Com1::device_gone(QSerialPort::SerialPortError error) const
{
    if (error == QSerialPort::ResourceError)
        return true;
#ifdef Q_OS_UNIX
    // A terminal that was hung up (an adapter unplugged, a pseudo-terminal
    // whose far side closed) reads as end of file, which the port reports as
    // a plain read error, again at every notification. The hang-up tells it
    // apart from a read that merely failed.
    if (error == QSerialPort::ReadError) {
        pollfd fd{int(port_.handle()), POLLIN, 0};
        return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
#endif
    return false;
}

} // namespace qrw
