#pragma once
// Shared pieces of the fuzz harnesses: the check that stops the run with a
// message, turning fuzz bytes into texts and numbers, and the 15-digit form of
// a double that the number invariants compare.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qrw::fuzz {

// Prints what went wrong and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* file, int line, const char* condition,
                              const std::string& detail)
{
    std::fprintf(stderr, "\n*** invariant violated at %s:%d: %s\n", file, line, condition);
    if (!detail.empty())
        std::fprintf(stderr, "*** %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

#define QRW_FUZZ_CHECK(condition, detail)                                                          \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::qrw::fuzz::fail(__FILE__, __LINE__, #condition, (detail));                           \
    } while (false)

inline std::string quoted(const QString& text)
{
    return "\"" + text.toStdString() + "\"";
}

inline std::string hex(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

// The shortest decimal that reads back to exactly this double.
inline std::string num(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A double as 15 significant digits and an exponent ("1.23450000000000e+02"),
// zero of either sign as "0". Two finite values with the same form agree to 15
// significant digits.
inline std::string sig15(double value)
{
    if (value == 0.0)
        return "0";
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    return std::string(buffer, result.ptr);
}

// True when a text's number, read back, is the value to 15 significant
// digits. The largest doubles round at 15 digits to a number above the largest
// double, which reads back as infinity: that counts as the value too.
template <typename Read> bool reads_back_as(const QString& text, double value, Read read)
{
    const double back = read(text);
    if (sig15(back) == sig15(value))
        return true;
    const bool past_max = sig15(std::fabs(value)) == "1.79769313486232e+308";
    return past_max && std::isinf(back) && std::signbit(back) == std::signbit(value);
}

inline bool matches(const QString& text, const QRegularExpression& pattern)
{
    return pattern.match(text).hasMatch();
}

// The plain decimal form: optional minus, no leading zeros, no exponent, and a
// fraction only when it ends in a non-zero digit. "-0" is not a plain form.
inline const QRegularExpression& plain_shape()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^(0|-?(0\.\d*[1-9]|[1-9]\d*(\.\d*[1-9])?))$)"));
    return re;
}

inline QString text_of(const std::uint8_t* data, std::size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A number of type T from the fuzz bytes as they lie in memory.
template <typename T> T value_of(const std::uint8_t* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace qrw::fuzz
