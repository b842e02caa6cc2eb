/*
 * Builds and checks the protocol's frames. A CRC register is kept in two byte halves and stepped
 * bit by bit, while crc16 gets the same value from the table. request and block check the start
 * through start_field, lay out their fields and append the CRC, low byte first, through with_crc.
 * crc_matches and is_exception_reply check frames that arrive, and expected_reply_length gives the
 * reply size a sent frame calls for.
 */
#include "link/frames.h"

namespace qrw::frame {

// VH's low bit is tested before VH is halved, so it moves into VL's top bit. For example, VH=0x01
// and VL=0x02 give VL=0x81 and VH=0x00.
void ShiftR(std::uint8_t& VH, std::uint8_t& VL)
{
    VL = std::uint8_t(VL / 2);
    if (VH % 2 == 1)
        VL = std::uint8_t(VL | 0x80);
    VH = std::uint8_t(VH / 2);
}

// The byte is folded into the low half only. Each of the eight steps shifts the whole register
// right and XORs the polynomial's halves in when a 1 bit left the bottom.
void CrcRegister::Calc_CRC(std::uint8_t Va)
{
    CRC_Lo ^= Va;
    for (int bit = 0; bit < 8; ++bit) {
        const bool odd = CRC_Lo % 2 == 1; // the test comes before the shift
        ShiftR(CRC_Hi, CRC_Lo);
        if (odd) {
            CRC_Hi ^= std::uint8_t(crc_polynomial >> 8);
            CRC_Lo ^= std::uint8_t(crc_polynomial & 0xFF);
        }
    }
}

// An empty view returns crc_initial unchanged.
std::uint16_t crc16(QByteArrayView bytes)
{
    std::uint16_t crc = crc_initial;
    for (char c : bytes)
        crc = crc_step(crc, std::uint8_t(c));
    return crc;
}

// body is a copy, so the caller's array keeps its length; the result is two bytes longer.
QByteArray with_crc(QByteArray body)
{
    const std::uint16_t crc = crc16(body);
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    return body;
}

bool crc_matches(QByteArrayView frame)
{
    // At least one covered byte must come before the two CRC bytes.
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = crc16(frame.first(frame.size() - 2));
    return std::uint8_t(frame[frame.size() - 2]) == (crc & 0xFF) &&
           std::uint8_t(frame[frame.size() - 1]) == (crc >> 8);
}

std::optional<Field> start_field(std::int32_t start)
{
    // The range takes both signed and unsigned readings of a 16-bit field. For example, -4096
    // becomes word 0xF000, sent as F0 then 00.
    if (start < -32768 || start > 65535)
        return std::nullopt;
    const auto word = std::uint16_t(start); // two's complement for negatives
    return Field{std::uint8_t(word >> 8), std::uint8_t(word & 0xFF)};
}

std::optional<QByteArray> request(std::uint8_t address, std::uint8_t function, std::int32_t start,
                                  std::int32_t count)
{
    const auto s = start_field(start);
    // A negative count, or one above 16 bits, is refused along with a bad start.
    if (!s || count < 0 || count > 65535)
        return std::nullopt;
    QByteArray body;
    body.reserve(request_length);
    body.append(char(address));
    body.append(char(function));
    body.append(char(s->hi));
    body.append(char(s->lo));
    body.append(char(count >> 8));
    body.append(char(count & 0xFF));
    return with_crc(body);
}

std::optional<QByteArray> block(std::uint8_t address, std::uint8_t function, std::int32_t start,
                                QByteArrayView data)
{
    const auto s = start_field(start);
    // The data length travels in one byte (appended below), so a block carries 1 to 255 bytes. For
    // example, 14 data bytes make a 21-byte frame.
    if (!s || data.isEmpty() || data.size() > 255)
        return std::nullopt;
    QByteArray body;
    body.reserve(data.size() + 7);
    body.append(char(address));
    body.append(char(function));
    body.append(char(s->hi));
    body.append(char(s->lo));
    body.append(char(data.size()));
    body.append(data.data(), data.size());
    return with_crc(body);
}

// Each branch also requires the request's exact layout length, so a truncated or padded frame
// gives 0. For example, a read whose count bytes are 00 15 (21 registers) expects 5 + 42 = 47
// bytes.
int expected_reply_length(QByteArrayView request)
{
    if (request.size() < 2)
        return 0;
    const auto function = std::uint8_t(request[1]);
    if (function == read_holding_registers && request.size() == request_length)
        return read_reply_length(std::uint8_t(request[4]) << 8 | std::uint8_t(request[5]));
    // The module echoes a command frame.
    if (function == command && request.size() == request_length)
        return request_length;
    // Byte 4 is the block's n, and the frame must be exactly n + 7 bytes long before its whole
    // length counts as the echo.
    if (function == block_write && request.size() >= 5 &&
        request.size() == block_length(std::uint8_t(request[4])))
        return int(request.size());
    return 0;
}

bool is_exception_reply(QByteArrayView request, QByteArrayView reply)
{
    // The size check on request guards the request[1] index. A reply with any other length than 5,
    // even one that holds an exception reply, is not one.
    return request.size() >= 2 && reply.size() == exception_reply_length &&
           reply[0] == request[0] &&
           std::uint8_t(reply[1]) == (std::uint8_t(request[1]) | exception_flag) &&
           crc_matches(reply);
}

} // namespace qrw::frame
