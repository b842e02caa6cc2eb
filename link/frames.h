#pragma once
// Framing of the module protocol as small pure functions.
//
// Checksum: CRC-16/MODBUS -- reflected polynomial 0xA001, initial value
// 0xFFFF, no final XOR. In every frame the CRC follows the bytes it covers,
// low byte first. Register values travel high byte first.

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>

namespace qrw::frame {

inline constexpr std::uint16_t crc_polynomial = 0xA001;
inline constexpr std::uint16_t crc_initial = 0xFFFF;

inline constexpr std::uint8_t read_holding_registers = 3;
inline constexpr std::uint8_t command = 9;
inline constexpr std::uint8_t block_write = 10;
inline constexpr std::int16_t command_address = -4096; // sent as F0 00

// The read request and the command frame: address, function, start (2),
// count (2), CRC (2).
inline constexpr int request_length = 8;

// Shifts the 16-bit value VH:VL right by one bit.
void ShiftR(std::uint8_t& VH, std::uint8_t& VL);

// The running CRC register in its two halves; both 255 before a computation.
struct CrcRegister {
    std::uint8_t CRC_Hi = 255;
    std::uint8_t CRC_Lo = 255;

    void reset() { CRC_Hi = CRC_Lo = 255; }
    // Adds one byte to the register.
    void Calc_CRC(std::uint8_t Va);
    std::uint16_t value() const { return std::uint16_t(CRC_Hi << 8 | CRC_Lo); }
};

// The CRC register after eight bit steps from the value v with no byte added,
// for every v of 0..255: the change one byte makes to the low half, folded
// into the whole register. Built at compile time from the bit steps.
inline constexpr auto crc_table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned crc = v;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ crc_polynomial : crc >> 1;
        table[v] = std::uint16_t(crc);
    }
    return table;
}();

// One byte added to the register crc through the table: the register's low
// half with the byte picks the entry, the high half moves down eight bits.
// The same as CrcRegister::Calc_CRC's eight bit steps from crc.
constexpr std::uint16_t crc_step(std::uint16_t crc, std::uint8_t byte)
{
    return std::uint16_t((crc >> 8) ^ crc_table[(crc ^ byte) & 0xFF]);
}

// CRC-16/MODBUS over the bytes, a table step (crc_step) a byte.
std::uint16_t crc16(QByteArrayView bytes);

// The bytes followed by their CRC, low byte first.
QByteArray with_crc(QByteArray body);

// True when the last two bytes are the CRC (low, high) of all bytes before
// them. False for fewer than three bytes.
bool crc_matches(QByteArrayView frame);

// The start field: the 16-bit two's complement of start, high byte first.
// Nothing for a start outside -32768..65535.
struct Field {
    std::uint8_t hi;
    std::uint8_t lo;
};
std::optional<Field> start_field(std::int32_t start);

// The 8-byte request/command layout: address, function, start (hi, lo),
// count (hi, lo), CRC (lo, hi). Used by function 3 and function 9.
// Nothing when the start or the count does not fit its field.
std::optional<QByteArray> request(std::uint8_t address, std::uint8_t function, std::int32_t start,
                                  std::int32_t count);

// The block write: address, function, start (hi, lo), n, n data bytes,
// CRC (lo, hi). Nothing for an empty or over-long block or a bad start.
std::optional<QByteArray> block(std::uint8_t address, std::uint8_t function, std::int32_t start,
                                QByteArrayView data);

// Length of the standard reply to a function 3 read of count registers:
// address, function, byte count, 2 bytes a register, CRC.
constexpr int read_reply_length(int count)
{
    return 5 + 2 * count;
}

// Length of the block write frame that carries n data bytes.
constexpr int block_length(int n)
{
    return n + 7;
}

// An exception reply: address, function | 0x80, exception code, CRC.
inline constexpr std::uint8_t exception_flag = 0x80;
inline constexpr int exception_reply_length = 5;

// How many bytes the module answers a request with: for a read, the standard
// reply (read_reply_length of the count field); for a command frame its
// 8-byte echo; for a block write the echo of the whole frame. 0 for a frame
// that is none of these.
int expected_reply_length(QByteArrayView request);

// True when reply is a complete exception reply to request: 5 bytes with the
// request's address, its function code with 0x80 set, and a good CRC.
bool is_exception_reply(QByteArrayView request, QByteArrayView reply);

} // namespace qrw::frame
