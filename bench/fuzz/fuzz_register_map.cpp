// Register decoding with any bytes as a reply: short replies decode to
// nothing, longer ones to texts of the right shape whose numbers stand for the
// registers they come from, and nothing past byte 47 (45) is used.
//
// Input: the reply itself. Bytes after the first 47, as UTF-8, also serve as
// the Mult label that the Time text is built with.

#include "common/number_text.h"
#include "fuzz_check.h"
#include "monitor/register_map.h"

using namespace qrw;
using namespace qrw::fuzz;

namespace {

struct Reply {
    QByteArrayView bytes;
    int start;
    double u(int r) const
    {
        const auto at = 3 + 2 * qsizetype(r - start);
        return 256.0 * std::uint8_t(bytes[at]) + std::uint8_t(bytes[at + 1]);
    }
    // The module's signed registers: 32768 still reads as +32768.
    double s(int r) const { return u(r) > 32768 ? u(r) - 65536 : u(r); }
};

// The number a text shows before its unit, read back, times 10^decimals and
// rounded: the register value it was built from.
double shown_register(const QString& text, int decimals)
{
    return std::round(read_number(text) * std::pow(10.0, decimals));
}

const QRegularExpression& re(const char* pattern)
{
    // One compiled expression per pattern text (the harness uses a handful).
    static thread_local std::vector<std::pair<const char*, QRegularExpression>> cache;
    for (const auto& [p, r] : cache) {
        if (p == pattern)
            return r;
    }
    cache.emplace_back(pattern, QRegularExpression(QString::fromLatin1(pattern)));
    return cache.back().second;
}

void check_status(const StatusTexts& t, const Reply& r, const std::string& what)
{
    QRW_FUZZ_CHECK(matches(t.dc_input, re(R"(^-?\d+\.\d\d$)")), what + quoted(t.dc_input));
    QRW_FUZZ_CHECK(shown_register(t.dc_input, 2) == r.s(3), what + quoted(t.dc_input));

    const std::pair<const QString*, const char*> tenths[] = {
        {&t.output_voltage, "V"}, {&t.output_current, "mA"}, {&t.output_pwm, "%"}};
    for (int i = 0; i < 3; ++i) {
        const QString& text = *tenths[i].first;
        const QString unit = QString::fromLatin1(tenths[i].second);
        QRW_FUZZ_CHECK(text.endsWith(unit) &&
                           matches(text.chopped(unit.size()), re(R"(^-?\d+\.\d$)")),
                       what + quoted(text));
        QRW_FUZZ_CHECK(shown_register(text, 1) == r.s(i), what + quoted(text));
    }

    QRW_FUZZ_CHECK(matches(t.mult, re(R"(^\d+\.\d$)")), what + quoted(t.mult));
    QRW_FUZZ_CHECK(shown_register(t.mult, 1) == r.u(7), what + quoted(t.mult));

    // Time: T/10, then M x T / 10 with M the Mult shown.
    const auto time = re(R"(^(\d+\.\d)s\((.*)s\)$)").match(t.time);
    QRW_FUZZ_CHECK(time.hasMatch(), what + quoted(t.time));
    QRW_FUZZ_CHECK(shown_register(time.captured(1), 1) == r.u(5), what + quoted(t.time));
    const QString total = time.captured(2);
    QRW_FUZZ_CHECK(matches(total, plain_shape()), what + quoted(t.time));
    const double expected_total = r.u(7) * r.u(5) / 100;
    QRW_FUZZ_CHECK(std::fabs(read_number(total) - expected_total) <= 1e-9 * (1 + expected_total),
                   what + quoted(t.time));

    // Preset: R %, then the voltage R/10 (one decimal) - 5.
    const auto preset = re(R"(^(\d+)%\((.*)V\)$)").match(t.preset);
    QRW_FUZZ_CHECK(preset.hasMatch(), what + quoted(t.preset));
    QRW_FUZZ_CHECK(read_number(preset.captured(1)) == r.u(9), what + quoted(t.preset));
    const QString volts = preset.captured(2);
    QRW_FUZZ_CHECK(matches(volts, plain_shape()), what + quoted(t.preset));
    const double p = read_number(volts);
    QRW_FUZZ_CHECK(std::fabs(p - (r.u(9) / 10 - 5)) <= 0.05 + 1e-9, what + quoted(t.preset));
    QRW_FUZZ_CHECK(std::fabs(p * 10 - std::round(p * 10)) < 1e-6, what + quoted(t.preset));
    QRW_FUZZ_CHECK(preset_voltage_text(r.u(9)) == volts, what + quoted(t.preset));

    // Limit: L %, then the window around P, its ends kept within -10..10.
    const auto limit = re(R"(^(\d+)%\(\((-?\d+\.\d)\)V-\((-?\d+\.\d)\)V\)$)").match(t.limit);
    QRW_FUZZ_CHECK(limit.hasMatch(), what + quoted(t.limit));
    QRW_FUZZ_CHECK(read_number(limit.captured(1)) == r.u(11), what + quoted(t.limit));
    const double lower = read_number(limit.captured(2));
    const double upper = read_number(limit.captured(3));
    QRW_FUZZ_CHECK(lower >= -10 && upper <= 10, what + quoted(t.limit));
    const double half = r.u(11) * 5 / 100;
    QRW_FUZZ_CHECK(std::fabs(lower - std::max(p - half, -10.0)) <= 0.05 + 1e-9,
                   what + quoted(t.limit));
    QRW_FUZZ_CHECK(std::fabs(upper - std::min(p + half, 10.0)) <= 0.05 + 1e-9,
                   what + quoted(t.limit));
    QRW_FUZZ_CHECK(t.limit.contains(u"(-0.0)") == false, what + quoted(t.limit));

    QRW_FUZZ_CHECK(matches(t.pwm_setting, re(R"(^\d+%$)")) && read_number(t.pwm_setting) == r.u(13),
                   what + quoted(t.pwm_setting));
    QRW_FUZZ_CHECK(matches(t.version, re(R"(^V\d+\.\d$)")) &&
                       shown_register(t.version.mid(1), 1) == r.u(19),
                   what + quoted(t.version));

    const std::uint8_t inputs = std::uint8_t(r.bytes[3 + 2 * 20 + 1]);
    QRW_FUZZ_CHECK(t.inputs.out1 == bool(inputs & 0x10) && t.inputs.out2 == bool(inputs & 0x08) &&
                       t.inputs.out3 == bool(inputs & 0x04) && t.inputs.out4 == bool(inputs & 0x02),
                   what + "inputs");
}

bool same(const StatusTexts& a, const StatusTexts& b)
{
    return a.dc_input == b.dc_input && a.output_voltage == b.output_voltage &&
           a.output_current == b.output_current && a.output_pwm == b.output_pwm &&
           a.time == b.time && a.mult == b.mult && a.preset == b.preset && a.limit == b.limit &&
           a.pwm_setting == b.pwm_setting && a.version == b.version && a.inputs == b.inputs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's length, so that a read past the reply is caught.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string what =
        "reply " + hex(bytes.first(std::min<qsizetype>(bytes.size(), 64))) + ": ";

    const auto status = decode_first_read(bytes);
    QRW_FUZZ_CHECK(status.has_value() == (size >= std::size_t(first_reply_length)),
                   what + "first read decoded " + (status ? "texts" : "nothing"));
    if (status) {
        check_status(*status, Reply{bytes, first_read_start}, what);
        const auto exact = decode_first_read(bytes.first(first_reply_length));
        QRW_FUZZ_CHECK(exact && same(*exact, *status), what + "bytes after 47 changed the texts");
    }

    const auto coefficient = decode_coefficient(bytes);
    if (size < std::size_t(second_reply_length)) {
        QRW_FUZZ_CHECK(!coefficient, what + "coefficient from a short reply");
    } else {
        const Reply r{bytes, second_read_start};
        QRW_FUZZ_CHECK(coefficient.has_value() == (r.u(coefficient_register) < 32768),
                       what + "coefficient");
        if (coefficient)
            QRW_FUZZ_CHECK(*coefficient == r.u(coefficient_register), what + "coefficient");
    }

    // The Time text with any Mult label (the label's own text is what counts).
    if (size > std::size_t(first_reply_length)) {
        const QString mult = text_of(data + first_reply_length, size - first_reply_length);
        const double u5 = Reply{bytes, first_read_start}.u(5);
        const QString time = time_text(u5, mult);
        const auto m = re(R"(^(\d+\.\d)s\((.*)s\)$)").match(time);
        QRW_FUZZ_CHECK(m.hasMatch(), what + quoted(time));
        const QString total = m.captured(2);
        const double expected = read_number(mult) * u5 / 10;
        if (std::isfinite(expected)) {
            QRW_FUZZ_CHECK(matches(total, plain_shape()), what + quoted(time));
            QRW_FUZZ_CHECK(reads_back_as(total, expected, read_number),
                           what + quoted(time) + " expected " + num(expected));
        } else {
            QRW_FUZZ_CHECK(total.isEmpty(), what + quoted(time));
        }
    }
    return 0;
}
