#pragma once
// Test side of the virtual module's line: the pseudo-terminal slave opened raw,
// as a serial port, plus frame building with a CRC written here on purpose
// (not the project's own), so the tests judge the module independently.

#include <QByteArray>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace line_test {

// CRC-16 with the reflected polynomial 0xA001 and initial value 0xFFFF.
inline std::uint16_t crc(QByteArrayView bytes)
{
    std::uint16_t value = 0xFFFF;
    for (char c : bytes) {
        value ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? std::uint16_t((value >> 1) ^ 0xA001) : std::uint16_t(value >> 1);
    }
    return value;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

inline QByteArray sealed(QByteArray body)
{
    const std::uint16_t value = crc(body);
    body.append(char(value & 0xFF));
    body.append(char(value >> 8));
    return body;
}

inline bool crc_ok(const QByteArray& frame)
{
    return frame.size() >= 3 && sealed(frame.chopped(2)) == frame;
}

inline QByteArray read_request(std::uint8_t address, std::uint16_t start, std::uint16_t count)
{
    return sealed(bytes({address, 3, start >> 8, start & 0xFF, count >> 8, count & 0xFF}));
}

inline QByteArray read_reply(std::uint8_t address, const std::vector<std::uint16_t>& values)
{
    QByteArray body = bytes({address, 3, int(2 * values.size())});
    for (std::uint16_t v : values) {
        body.append(char(v >> 8));
        body.append(char(v & 0xFF));
    }
    return sealed(body);
}

// The registers of a standard read reply, high byte first.
inline std::vector<std::uint16_t> reply_values(const QByteArray& reply)
{
    std::vector<std::uint16_t> values;
    for (int i = 3; i + 1 < reply.size() - 2; i += 2)
        values.push_back(std::uint16_t(std::uint8_t(reply[i]) << 8 | std::uint8_t(reply[i + 1])));
    return values;
}

class Line {
public:
    explicit Line(const QString& path)
    {
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Line()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool is_open() const { return fd_ >= 0; }

    bool send(const QByteArray& bytes)
    {
        return ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Everything received since the last clear.
    const QByteArray& received()
    {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            buffer_.append(buffer, n);
        return buffer_;
    }

    void clear()
    {
        received();
        buffer_.clear();
    }

    // True once the far side of the line has gone away.
    bool hung_up() const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

private:
    int fd_ = -1;
    QByteArray buffer_;
};

} // namespace line_test
