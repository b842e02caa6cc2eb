#include "sim/virtual_module.h"

#include "link/frames.h"

#include <QTime>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace qrw::sim {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A partial frame that gets no more bytes for this long will never be completed.
constexpr auto partial_frame_timeout = 50ms;
// Input kept while looking for a frame; older bytes beyond it are dropped.
constexpr int max_input = 4096;
// A 9600-baud line with 8 data bits, no parity and 2 stop bits: 11 bits a byte.
constexpr double line_bits_per_byte = 11.0;
constexpr double line_baud = 9600.0;

constexpr std::uint8_t exception_flag = 0x80;
constexpr std::uint8_t illegal_data_address = 2;
constexpr std::uint8_t illegal_data_value = 3;
// Offsets of the coefficient in the data of the block write.
constexpr int block_coefficient_lo = 12;
constexpr int block_coefficient_hi = 13;

// The reference that makes coefficient 1000 read 24.15 V at a true 24.00 V.
constexpr double measurement_reference = 1000.0 * 2400.0 / 2415.0;

std::uint8_t byte_at(const QByteArray& bytes, int index)
{
    return std::uint8_t(bytes[index]);
}

std::uint16_t word_at(const QByteArray& bytes, int index)
{
    return std::uint16_t(byte_at(bytes, index) << 8 | byte_at(bytes, index + 1));
}

// Commands and the block write go to address 0 with the command start.
bool to_command_address(const QByteArray& frame)
{
    return byte_at(frame, 0) == 0 && word_at(frame, 2) == std::uint16_t(frame::command_address);
}

// Expected length of a frame of this function; 0 when the function is not one
// the module knows, -1 when more bytes are needed to tell.
int expected_length(const QByteArray& input)
{
    switch (byte_at(input, 1)) {
    case frame::read_holding_registers:
    case frame::command:
        return 8;
    case frame::block_write:
        return input.size() < 5 ? -1 : 7 + byte_at(input, 4);
    default:
        return 0;
    }
}

QByteArray exception_reply(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    QByteArray body;
    body.append(char(address));
    body.append(char(function | exception_flag));
    body.append(char(code));
    return frame::with_crc(body);
}

void set_nonblocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

[[noreturn]] void throw_errno(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

VirtualModule::VirtualModule(ModuleOptions options) : options_(options), verbose_(options.verbose)
{
    registers_[0] = 120;   // output 12.0 V
    registers_[1] = 2500;  // output 250.0 mA
    registers_[2] = 500;   // output PWM 50.0 %
    registers_[5] = 15;    // Time 1.5 s
    registers_[7] = 20;    // Mult 2.0
    registers_[9] = 75;    // Preset 75 %
    registers_[11] = 40;   // Limit 40 %
    registers_[13] = 100;  // PWM setting 100 %
    registers_[19] = 11;   // version 1.1
    registers_[20] = 0x12; // inputs UP and VIN EN on
    registers_[coefficient_register] = 1000;
    update_measurement_locked();

    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw_errno("pipe2");
    try {
        open_device();
    } catch (...) {
        ::close(wake_[0]);
        ::close(wake_[1]);
        throw;
    }
    start_thread();
}

VirtualModule::~VirtualModule()
{
    stop_thread();
    close_fds();
    for (int fd : retired_slaves_)
        ::close(fd);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void VirtualModule::open_device()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw_errno("posix_openpt");
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        const int saved = errno;
        ::close(master);
        errno = saved;
        throw_errno("pseudo-terminal setup");
    }
    // Our own slave descriptor keeps the line alive while the tool closes and
    // reopens its port, so reads of the master never fail with EIO meanwhile.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        const int saved = errno;
        ::close(master);
        errno = saved;
        throw_errno("open pseudo-terminal slave");
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio); // raw bytes both ways and no echo back to the tool
    ::cfsetspeed(&tio, B9600);
    tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
    ::tcsetattr(slave, TCSANOW, &tio);
    set_nonblocking(master);

    std::lock_guard lock(mutex_);
    master_ = master;
    slave_ = slave;
    path_ = QString::fromLocal8Bit(name);
}

void VirtualModule::close_fds()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
    std::lock_guard lock(mutex_);
    path_.clear();
}

void VirtualModule::start_thread()
{
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void VirtualModule::stop_thread()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    const char wake = 1;
    [[maybe_unused]] const auto written = ::write(wake_[1], &wake, 1);
    thread_.join();
    input_.clear();
    outgoing_.clear();
}

void VirtualModule::close_device()
{
    stop_thread();
    // Closing the master hangs the line up and removes its device node. Our
    // own slave descriptor is kept until the module goes: while it is open the
    // system does not hand the same /dev/pts number to another terminal, so a
    // tool that keeps reopening the old path finds nothing there instead of
    // someone else's module.
    if (slave_ >= 0)
        retired_slaves_.push_back(slave_);
    slave_ = -1;
    close_fds();
}

QString VirtualModule::reopen()
{
    close_device();
    open_device();
    start_thread();
    return device_path();
}

QString VirtualModule::device_path() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

// The module thread: waits in poll() for input, the wake-up pipe or the next
// deadline (a reply due, a partial frame going stale), never spinning.
void VirtualModule::run()
{
    bool master_alive = true;
    while (!stop_) {
        std::optional<Clock::time_point> deadline;
        if (!outgoing_.empty())
            deadline = outgoing_.front().due;
        if (!input_.isEmpty()) {
            const auto stale = last_input_ + partial_frame_timeout;
            deadline = deadline ? std::min(*deadline, stale) : stale;
        }
        int timeout_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout_ms = int(std::max<std::int64_t>(0, left.count()));
        }

        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_alive ? master_ : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (ready > 0 && fds[1].revents != 0)
            read_master(master_alive);

        parse_input(false);
        if (!input_.isEmpty() && Clock::now() - last_input_ >= partial_frame_timeout)
            parse_input(true);
        send_due();
    }
}

void VirtualModule::read_master(bool& master_alive)
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            input_.append(buffer, n);
            last_input_ = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // The line is gone (cannot happen while our own slave descriptor is
        // open); stop watching it rather than spin on the error.
        log("line closed", {});
        master_alive = false;
        break;
    }
    if (input_.size() > max_input) {
        log("dropped", QByteArrayView(input_).first(input_.size() - max_input));
        input_.remove(0, input_.size() - max_input);
    }
}

// Takes frames from the input by their expected length, as a bus slave does:
// a candidate whose CRC fails loses its first byte and the search goes on.
// With flush (no byte for a while) an incomplete candidate is given up the same
// way, so a good request behind it is still found, and what is left is dropped.
void VirtualModule::parse_input(bool flush)
{
    QByteArray dropped;
    auto drop_one = [&] {
        dropped.append(input_[0]);
        input_.remove(0, 1);
    };
    for (;;) {
        if (input_.size() < 2) {
            if (flush && !input_.isEmpty())
                drop_one();
            break;
        }
        const int length = expected_length(input_);
        if (length == 0) {
            drop_one();
            continue;
        }
        if (length < 0 || input_.size() < length) {
            if (!flush)
                break;
            drop_one();
            continue;
        }
        const QByteArray candidate = input_.first(length);
        if (!frame::crc_matches(candidate)) {
            drop_one();
            continue;
        }
        if (!dropped.isEmpty()) {
            log("dropped", dropped);
            dropped.clear();
        }
        input_.remove(0, length);
        handle_frame(candidate);
    }
    if (!dropped.isEmpty())
        log("dropped", dropped);
}

void VirtualModule::handle_frame(const QByteArray& frame)
{
    log("->", frame);
    {
        std::lock_guard lock(mutex_);
        received_.push_back(frame);
        received_at_.push_back(std::chrono::steady_clock::now());
        if (received_.size() > max_kept_frames) {
            received_.pop_front();
            received_at_.pop_front();
        }
        ++received_total_;
        QByteArray reply = answer_locked(frame);
        if (!reply.isEmpty())
            schedule_locked(std::move(reply));
    }
    frames_changed_.notify_all();
}

QByteArray VirtualModule::answer_locked(const QByteArray& frame)
{
    switch (byte_at(frame, 1)) {
    case frame::read_holding_registers:
        if (byte_at(frame, 0) != options_.address)
            return {};
        return read_reply_locked(frame);
    case frame::command:
        if (!to_command_address(frame))
            return {};
        command_locked(word_at(frame, 4));
        return frame;
    case frame::block_write:
        if (!to_command_address(frame))
            return {};
        block_locked(frame);
        return frame;
    default:
        return {};
    }
}

QByteArray VirtualModule::read_reply_locked(const QByteArray& frame)
{
    const int start = word_at(frame, 2);
    const int count = word_at(frame, 4);
    const std::uint8_t address = byte_at(frame, 0);
    if (count == 0)
        return exception_reply(address, frame::read_holding_registers, illegal_data_value);
    if (start + count > register_count)
        return exception_reply(address, frame::read_holding_registers, illegal_data_address);

    auto values = registers_;
    for (auto it = faults_.begin(); it != faults_.end();) {
        const Fault& fault = it->first;
        const bool covered = fault.kind == FaultKind::register_override && fault.reg >= start &&
                             fault.reg < start + count;
        if (covered)
            values[fault.reg] = fault.value;
        if (covered && it->second == FaultScope::next_request)
            it = faults_.erase(it);
        else
            ++it;
    }

    QByteArray body;
    body.append(char(address));
    body.append(char(frame::read_holding_registers));
    body.append(char(2 * count));
    for (int reg = start; reg < start + count; ++reg) {
        body.append(char(values[reg] >> 8));
        body.append(char(values[reg] & 0xFF));
    }
    return frame::with_crc(body);
}

// Command values: 0 opens the configuration, 1 allows the block write, 2 stores
// the coefficient of the written block. A step out of order changes nothing.
void VirtualModule::command_locked(std::uint16_t value)
{
    switch (value) {
    case 0:
        config_ = ConfigState::open;
        break;
    case 1:
        if (config_ == ConfigState::open)
            config_ = ConfigState::block_allowed;
        break;
    case 2:
        if (config_ == ConfigState::block_written) {
            registers_[coefficient_register] = block_coefficient_;
            update_measurement_locked();
            config_ = ConfigState::closed;
        }
        break;
    default:
        break;
    }
}

void VirtualModule::block_locked(const QByteArray& frame)
{
    const int n = byte_at(frame, 4);
    if (config_ != ConfigState::block_allowed || n <= block_coefficient_hi)
        return;
    constexpr int data = 5;
    block_coefficient_ = std::uint16_t(byte_at(frame, data + block_coefficient_hi) << 8 |
                                       byte_at(frame, data + block_coefficient_lo));
    config_ = ConfigState::block_written;
}

// Puts the reply, changed by the active faults, on the queue of outgoing bytes.
// Replies leave in the order of their requests.
void VirtualModule::schedule_locked(QByteArray reply)
{
    bool silent = false;
    std::chrono::milliseconds delay{0};
    std::optional<std::chrono::milliseconds> split_gap;
    QByteArray before;
    for (auto it = faults_.begin(); it != faults_.end();) {
        const Fault& fault = it->first;
        switch (fault.kind) {
        case FaultKind::silence:
            silent = true;
            break;
        case FaultKind::wrong_crc:
            reply[reply.size() - 1] = char(~reply[reply.size() - 1]);
            reply[reply.size() - 2] = char(~reply[reply.size() - 2]);
            break;
        case FaultKind::extra_byte:
            reply.append(extra_byte_value);
            break;
        case FaultKind::missing_byte:
            reply.chop(1);
            break;
        case FaultKind::split_reply:
            split_gap = fault.time;
            break;
        case FaultKind::delay:
            delay += fault.time;
            break;
        case FaultKind::stray_bytes:
            before += fault.bytes;
            break;
        case FaultKind::register_override:
            ++it; // used up by a read that covers it (read_reply_locked)
            continue;
        }
        if (it->second == FaultScope::next_request)
            it = faults_.erase(it);
        else
            ++it;
    }
    if (silent) {
        log("silent", {});
        return;
    }
    reply.prepend(before);

    auto due = Clock::now();
    if (!outgoing_.empty())
        due = std::max(due, outgoing_.back().due);
    due += delay;
    if (options_.wire_time) {
        const double seconds = reply.size() * line_bits_per_byte / line_baud;
        due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    if (split_gap && reply.size() > 1) {
        const auto half = reply.size() / 2;
        outgoing_.push_back({due, reply.first(half)});
        outgoing_.push_back({due + *split_gap, reply.sliced(half)});
    } else {
        outgoing_.push_back({due, std::move(reply)});
    }
}

void VirtualModule::send_due()
{
    const auto now = Clock::now();
    while (!outgoing_.empty() && outgoing_.front().due <= now) {
        const QByteArray bytes = std::move(outgoing_.front().bytes);
        outgoing_.pop_front();
        log("<-", bytes);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::write(master_, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n > 0) {
                sent += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // Nobody drains the line and its buffer is full: the rest is lost,
                // as on a real line.
                log("lost", QByteArrayView(bytes).sliced(sent));
                break;
            }
        }
    }
}

void VirtualModule::update_measurement_locked()
{
    if (voltage_pinned_)
        return;
    const double coefficient = registers_[coefficient_register];
    const double reading =
        std::round(options_.true_voltage * 100.0 * coefficient / measurement_reference);
    registers_[input_voltage_register] =
        std::uint16_t(std::int16_t(std::clamp(reading, -32768.0, 32767.0)));
}

void VirtualModule::log(const char* what, QByteArrayView bytes) const
{
    if (!verbose_)
        return;
    const QByteArray time =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    const QByteArray hex = bytes.toByteArray().toHex(' ').toUpper();
    std::fprintf(stderr, "%s %s %s\n", time.constData(), what, hex.constData());
}

std::uint16_t VirtualModule::register_value(int reg) const
{
    std::lock_guard lock(mutex_);
    return reg >= 0 && reg < register_count ? registers_[reg] : 0;
}

std::array<std::uint16_t, VirtualModule::register_count> VirtualModule::registers() const
{
    std::lock_guard lock(mutex_);
    return registers_;
}

void VirtualModule::set_register(int reg, std::uint16_t value)
{
    std::lock_guard lock(mutex_);
    if (reg < 0 || reg >= register_count)
        return;
    registers_[reg] = value;
    if (reg == input_voltage_register)
        voltage_pinned_ = true;
    if (reg == coefficient_register)
        update_measurement_locked();
}

double VirtualModule::true_voltage() const
{
    std::lock_guard lock(mutex_);
    return options_.true_voltage;
}

void VirtualModule::set_true_voltage(double volts)
{
    std::lock_guard lock(mutex_);
    options_.true_voltage = volts;
    voltage_pinned_ = false;
    update_measurement_locked();
}

std::uint8_t VirtualModule::address() const
{
    std::lock_guard lock(mutex_);
    return options_.address;
}

void VirtualModule::set_address(std::uint8_t address)
{
    std::lock_guard lock(mutex_);
    options_.address = address;
}

void VirtualModule::set_wire_time(bool on)
{
    std::lock_guard lock(mutex_);
    options_.wire_time = on;
}

void VirtualModule::set_verbose(bool on)
{
    verbose_ = on;
}

void VirtualModule::inject(const Fault& fault, FaultScope scope)
{
    std::lock_guard lock(mutex_);
    faults_.emplace_back(fault, scope);
}

void VirtualModule::clear_faults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<QByteArray> VirtualModule::received_frames() const
{
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
}

std::vector<std::chrono::steady_clock::time_point> VirtualModule::received_times() const
{
    std::lock_guard lock(mutex_);
    return {received_at_.begin(), received_at_.end()};
}

std::size_t VirtualModule::received_count() const
{
    std::lock_guard lock(mutex_);
    return received_total_;
}

void VirtualModule::clear_received()
{
    std::lock_guard lock(mutex_);
    received_.clear();
    received_at_.clear();
    received_total_ = 0;
}

bool VirtualModule::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return frames_changed_.wait_for(lock, timeout, [&] { return received_total_ >= count; });
}

} // namespace qrw::sim
