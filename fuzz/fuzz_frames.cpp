// Framing and CRC with any bytes: the checksum's algebra, the frame layouts of
// request() and block(), and the start field's two's complement.
//
// Input: the raw bytes are checked as a frame and as a body for with_crc();
// bytes 0..8 (when present) also give address, function, start and count of a
// request, and the bytes after them the data of a block.

#include "fuzz_check.h"
#include "link/frames.h"

using namespace qrw;
using namespace qrw::fuzz;

namespace {

// A signed 24-bit value; brought into -99999..99999 when `narrow` so that the
// fields' limits are hit often.
std::int32_t field_value(const std::uint8_t* p, bool narrow)
{
    std::int32_t v =
        std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
    if (v & 0x800000)
        v -= 0x1000000;
    return narrow ? v % 100000 : v;
}

// The start field holds a signed or an unsigned 16-bit start.
bool start_fits(std::int32_t start)
{
    return start >= -32768 && start <= 65535;
}

void check_start_field(std::int32_t start)
{
    const auto field = frame::start_field(start);
    QRW_FUZZ_CHECK(field.has_value() == start_fits(start), "start " + std::to_string(start));
    if (!field)
        return;
    const std::uint16_t word = std::uint16_t(field->hi << 8 | field->lo);
    const std::int32_t back = start < 0 ? std::int32_t(std::int16_t(word)) : std::int32_t(word);
    QRW_FUZZ_CHECK(back == start,
                   "start " + std::to_string(start) + " came back as " + std::to_string(back));
}

void check_crc(const QByteArray& bytes)
{
    // A frame that carries its own CRC leaves the CRC register at zero, and
    // only such frames match.
    if (bytes.size() >= 3)
        QRW_FUZZ_CHECK(frame::crc_matches(bytes) == (frame::crc16(bytes) == 0), hex(bytes));
    else
        QRW_FUZZ_CHECK(!frame::crc_matches(bytes), hex(bytes));

    const QByteArray framed = frame::with_crc(bytes);
    QRW_FUZZ_CHECK(framed.size() == bytes.size() + 2 && framed.startsWith(bytes), hex(bytes));
    const std::uint16_t crc = frame::crc16(bytes);
    QRW_FUZZ_CHECK(std::uint8_t(framed[bytes.size()]) == (crc & 0xFF) &&
                       std::uint8_t(framed[bytes.size() + 1]) == (crc >> 8),
                   "CRC not low byte first: " + hex(framed));
    if (!bytes.isEmpty())
        QRW_FUZZ_CHECK(frame::crc_matches(framed), hex(framed));
    QRW_FUZZ_CHECK(frame::crc16(framed) == 0, hex(framed));

    // A 16-bit CRC finds every single flipped bit. Flip one, chosen by the bytes.
    if (!bytes.isEmpty()) {
        const auto bit = std::size_t(crc) % (std::size_t(framed.size()) * 8);
        QByteArray damaged = framed;
        damaged[qsizetype(bit / 8)] = char(damaged[qsizetype(bit / 8)] ^ (1 << (bit % 8)));
        QRW_FUZZ_CHECK(!frame::crc_matches(damaged),
                       "flipped bit " + std::to_string(bit) + " not found in " + hex(framed));
    }

    // The register stepped bit by bit gives the same as crc16's table steps,
    // for inputs of any length and content.
    frame::CrcRegister reg;
    for (char c : bytes)
        reg.Calc_CRC(std::uint8_t(c));
    QRW_FUZZ_CHECK(reg.value() == crc, hex(bytes));
    reg.reset();
    QRW_FUZZ_CHECK(reg.value() == frame::crc_initial, "reset");
}

void check_request(std::uint8_t address, std::uint8_t function, std::int32_t start,
                   std::int32_t count)
{
    const auto request = frame::request(address, function, start, count);
    const bool fits = start_fits(start) && count >= 0 && count <= 65535;
    const std::string what =
        "request start " + std::to_string(start) + " count " + std::to_string(count);
    QRW_FUZZ_CHECK(request.has_value() == fits, what);
    if (!request)
        return;
    const QByteArray& r = *request;
    const auto field = frame::start_field(start);
    QRW_FUZZ_CHECK(r.size() == 8, what + ": " + hex(r));
    QRW_FUZZ_CHECK(frame::crc_matches(r), what + ": " + hex(r));
    QRW_FUZZ_CHECK(std::uint8_t(r[0]) == address && std::uint8_t(r[1]) == function &&
                       std::uint8_t(r[2]) == field->hi && std::uint8_t(r[3]) == field->lo &&
                       std::uint8_t(r[4]) == (count >> 8) && std::uint8_t(r[5]) == (count & 0xFF),
                   what + ": " + hex(r));
}

void check_block(std::uint8_t address, std::uint8_t function, std::int32_t start,
                 const QByteArray& data)
{
    const auto block = frame::block(address, function, start, data);
    const bool fits = start_fits(start) && !data.isEmpty() && data.size() <= 255;
    const std::string what =
        "block start " + std::to_string(start) + " of " + std::to_string(data.size()) + " bytes";
    QRW_FUZZ_CHECK(block.has_value() == fits, what);
    if (!block)
        return;
    const QByteArray& b = *block;
    const auto field = frame::start_field(start);
    QRW_FUZZ_CHECK(b.size() == data.size() + 7, what + ": " + hex(b));
    QRW_FUZZ_CHECK(frame::crc_matches(b), what + ": " + hex(b));
    QRW_FUZZ_CHECK(std::uint8_t(b[0]) == address && std::uint8_t(b[1]) == function &&
                       std::uint8_t(b[2]) == field->hi && std::uint8_t(b[3]) == field->lo &&
                       std::uint8_t(b[4]) == data.size() && b.sliced(5, data.size()) == data,
                   what + ": " + hex(b));
}

void check_shift(std::uint8_t hi, std::uint8_t lo)
{
    std::uint8_t h = hi;
    std::uint8_t l = lo;
    frame::ShiftR(h, l);
    const unsigned word = unsigned(hi) << 8 | lo;
    QRW_FUZZ_CHECK((unsigned(h) << 8 | l) == word >> 1, "ShiftR of " + std::to_string(word));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The catalogue check value of CRC-16/MODBUS.
    QRW_FUZZ_CHECK(frame::crc16(QByteArrayView("123456789")) == 0x4B37, "check value");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check_crc(bytes);
    if (size >= 2)
        check_shift(data[0], data[1]);
    if (size < 9)
        return 0;
    const bool narrow = (data[8] & 1) != 0;
    const std::int32_t start = field_value(data + 2, narrow);
    const std::int32_t count = field_value(data + 5, narrow);
    check_start_field(start);
    check_request(data[0], data[1], start, count);
    check_block(data[0], data[1], start, bytes.sliced(9));
    return 0;
}
