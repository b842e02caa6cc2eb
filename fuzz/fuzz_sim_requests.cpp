// The virtual module's request handling with any bytes on its line. The module
// has no entry point that takes bytes without a line, so the harness opens its
// pseudo-terminal like the tool does, writes the bytes followed by a good read
// request, and reads back until the answer to that request arrives. Zero bytes
// between the two, as many as the longest frame, keep a frame that begins in
// the input from taking bytes of the read request (with a CRC that matches by
// chance): the module drops what is left of them byte by byte.
//
// Checked: the module keeps answering a good request whatever came before it
// (no hang, no lost frame), and everything it sends is a whole reply it can
// send -- a read reply for its own address, an exception, or the echo of a
// command or block -- with a good CRC. Module state (the configuration steps,
// the coefficient) carries over from input to input.
//
// Input: the bytes put on the line, at most 1024 of them. With
// QRW_FUZZ_SIM_VERBOSE=1 in the environment the module logs its traffic.

#include "fuzz_check.h"
#include "link/frames.h"
#include "sim/virtual_module.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace qrw;
using namespace qrw::fuzz;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t module_address = 1;
constexpr std::size_t max_input = 1024;
constexpr int longest_frame = 7 + 255; // a block write of 255 bytes
// Long enough for a stale partial frame to be given up many times over, also
// under the sanitizers.
constexpr auto answer_deadline = 5s;

sim::VirtualModule* module = nullptr;
int line = -1;
unsigned round_number = 0;
// Bytes from the module not yet taken as whole replies; a reply that straddles
// two rounds is taken whole in the second.
QByteArray pending;

int remaining_ms(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(0, left));
}

void write_all(const QByteArray& bytes, Clock::time_point deadline, QByteArray& replies)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(line, bytes.constData() + sent, std::size_t(bytes.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        QRW_FUZZ_CHECK(n < 0 && (errno == EAGAIN || errno == EINTR), "write to the module failed");
        QRW_FUZZ_CHECK(remaining_ms(deadline) > 0, "the module stopped taking bytes");
        // Drain replies meanwhile so that neither side blocks the other.
        char buffer[512];
        const ssize_t r = ::read(line, buffer, sizeof buffer);
        if (r > 0)
            replies.append(buffer, r);
        pollfd fd{line, POLLOUT, 0};
        ::poll(&fd, 1, 10);
    }
}

// Takes the whole replies at the front of the bytes received, checking each
// one. Returns the last one taken (empty if none).
QByteArray take_replies(QByteArray& bytes, const QByteArray& input)
{
    QByteArray last;
    for (;;) {
        if (bytes.size() < 2)
            return last;
        const auto function = std::uint8_t(bytes[1]);
        qsizetype length = 0;
        if (function == frame::read_holding_registers) {
            if (bytes.size() < 3)
                return last;
            length = 5 + std::uint8_t(bytes[2]);
        } else if (function == (frame::read_holding_registers | 0x80)) {
            length = 5;
        } else if (function == frame::command) {
            length = 8;
        } else if (function == frame::block_write) {
            if (bytes.size() < 5)
                return last;
            length = 7 + std::uint8_t(bytes[4]);
        } else {
            fail(__FILE__, __LINE__, "reply of a known function",
                 "sent " + hex(bytes) + " after the input " + hex(input));
        }
        if (bytes.size() < length)
            return last;
        const QByteArray reply = bytes.first(length);
        bytes.remove(0, length);
        const std::string what = "reply " + hex(reply) + " to the input " + hex(input);
        QRW_FUZZ_CHECK(frame::crc_matches(reply), what);
        if (function == frame::read_holding_registers) {
            QRW_FUZZ_CHECK(std::uint8_t(reply[0]) == module_address, what);
            const int data_bytes = std::uint8_t(reply[2]);
            QRW_FUZZ_CHECK(data_bytes > 0 && data_bytes % 2 == 0 &&
                               data_bytes <= 2 * sim::VirtualModule::register_count,
                           what);
        } else if (function == (frame::read_holding_registers | 0x80)) {
            QRW_FUZZ_CHECK(std::uint8_t(reply[0]) == module_address, what);
            QRW_FUZZ_CHECK(reply[2] == 2 || reply[2] == 3, what);
        } else {
            QRW_FUZZ_CHECK(reply[0] == 0 && std::uint8_t(reply[2]) == 0xF0 && reply[3] == 0, what);
        }
        last = reply;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sim::ModuleOptions options;
    options.address = module_address;
    // QRW_FUZZ_SIM_VERBOSE=1 shows every frame the module takes, drops and sends.
    options.verbose = std::getenv("QRW_FUZZ_SIM_VERBOSE") != nullptr;
    module = new sim::VirtualModule(options); // lives as long as the process
    const QByteArray path = module->device_path().toLocal8Bit();
    line = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QRW_FUZZ_CHECK(line >= 0, "cannot open " + path.toStdString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > max_input)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    // The closing read changes from round to round, so no input can hold it.
    // It reads registers that no request can change (4 to 23, never 3 or 27).
    ++round_number;
    const int start = 4 + int(round_number % 20);
    const int count = 1 + int(round_number / 20 % 3);
    const QByteArray closing =
        *frame::request(module_address, frame::read_holding_registers, start, count);
    module->clear_received(); // the module keeps the frames for tests; not needed here
    const auto registers = module->registers();
    QByteArray expected;
    expected.append(char(module_address));
    expected.append(char(frame::read_holding_registers));
    expected.append(char(2 * count));
    for (int r = start; r < start + count; ++r) {
        expected.append(char(registers[std::size_t(r)] >> 8));
        expected.append(char(registers[std::size_t(r)] & 0xFF));
    }
    expected = frame::with_crc(expected);

    const auto deadline = Clock::now() + answer_deadline;
    write_all(input + QByteArray(longest_frame, '\0') + closing, deadline, pending);
    for (;;) {
        if (take_replies(pending, input) == expected)
            break;
        QRW_FUZZ_CHECK(remaining_ms(deadline) > 0, "no answer to the read " + hex(closing) +
                                                       " after the input " + hex(input) +
                                                       "; pending " + hex(pending));
        pollfd fd{line, POLLIN, 0};
        ::poll(&fd, 1, remaining_ms(deadline));
        char buffer[512];
        const ssize_t n = ::read(line, buffer, sizeof buffer);
        if (n > 0)
            pending.append(buffer, n);
    }
    return 0;
}
