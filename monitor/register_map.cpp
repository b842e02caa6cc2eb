/*
 * Turns raw register bytes from the module's replies into numbers, lamp bits and status texts. The
 * byte-level helpers build values from a high and a low byte. The two decoders check a reply's
 * length before indexing into it: the first hands its reply to decode_first_values and
 * status_texts, and the second picks out the coefficient register.
 */
#include "monitor/register_map.h"

#include "monitor/status_sample.h"

namespace qrw {

namespace {

struct Register {
    std::uint8_t hi = 0;
    std::uint8_t lo = 0;
};

// The register r of a reply to a read that started at register start. The
// caller has checked the reply's length.
Register register_at(QByteArrayView reply, int start, int r)
{
    // Register 27 of the second read (start 21) sits at bytes 3 + 12 = 15 and 16.
    const qsizetype at = 3 + 2 * qsizetype(r - start);
    return {std::uint8_t(reply[at]), std::uint8_t(reply[at + 1])};
}

} // namespace

double unsigned_value(std::uint8_t hi, std::uint8_t lo)
{
    return 256.0 * hi + lo;
}

double signed_value(std::uint8_t hi, std::uint8_t lo)
{
    const double u = unsigned_value(hi, lo);
    return u > 32768.0 ? u - 65536.0 : u;
}

std::optional<std::int16_t> coefficient_value(std::uint8_t hi, std::uint8_t lo)
{
    // A high byte above 127 means a value of 32768 or more, which std::int16_t cannot hold as a
    // positive number, so it is refused rather than wrapped.
    if (hi > 127)
        return std::nullopt;
    return std::int16_t(256 * hi + lo);
}

InputLamps input_lamps(std::uint8_t low_byte)
{
    return {(low_byte & 0x10) != 0, (low_byte & 0x08) != 0, (low_byte & 0x04) != 0,
            (low_byte & 0x02) != 0};
}

std::optional<StatusTexts> decode_first_read(QByteArrayView reply)
{
    const auto values = decode_first_values(reply);
    if (!values)
        return std::nullopt;
    return status_texts(*values);
}

std::optional<std::int16_t> decode_coefficient(QByteArrayView reply)
{
    // This length check is what keeps register_at, which reads bytes 15 and 16 here, inside the
    // reply.
    if (reply.size() < second_reply_length)
        return std::nullopt;
    const Register r = register_at(reply, second_read_start, coefficient_register);
    return coefficient_value(r.hi, r.lo);
}

} // namespace qrw
