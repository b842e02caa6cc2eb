// Register decoding with any bytes as a reply: short replies decode to
// nothing, longer ones to texts of the right shape whose numbers stand for the
// registers they come from, and nothing past byte 47 (45) is used. The Preset
// and Limit texts are compared with a reference worked out in twentieths of a
// volt, and the sample of both reads with the texts and registers.
//
// Input: the reply itself (the same bytes serve as the second reply).

#include "common/number_text.h"
#include "fuzz_check.h"
#include "monitor/register_map.h"
#include "monitor/status_sample.h"

#include <algorithm>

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

// A count of tenths as the window writes it with one decimal; zero unsigned.
std::string tenths_text(long long tenths)
{
    const long long magnitude = tenths < 0 ? -tenths : tenths;
    return std::string(tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10);
}

// The Preset and Limit texts worked out in twentieths of a volt: P = R / 10 - 5
// is 2(R - 50) twentieths and the half window L x 5 / 100 is L twentieths; each
// end is clamped at -10 V (lower) or 10 V (upper) and then rounded to tenths,
// an odd count of twentieths being a half that goes away from zero.
std::pair<std::string, std::string> preset_and_limit_reference(long long r, long long l)
{
    const long long p = 2 * (r - 50);
    const long long pt = r - 50; // P in tenths
    std::string volts = tenths_text(pt);
    if (volts.ends_with(".0"))
        volts.resize(volts.size() - 2);
    const auto to_tenths = [](long long twentieths) {
        const long long magnitude = (twentieths < 0 ? -twentieths : twentieths) + 1;
        return (twentieths < 0 ? -1 : 1) * (magnitude / 2);
    };
    const long long lower = std::max(p - l, -200LL);
    const long long upper = std::min(p + l, 200LL);
    return {std::to_string(r) + "%(" + volts + "V)", std::to_string(l) + "%((" +
                                                         tenths_text(to_tenths(lower)) + ")V-(" +
                                                         tenths_text(to_tenths(upper)) + ")V)"};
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

    const auto [preset, limit] = preset_and_limit_reference((long long)r.u(9), (long long)r.u(11));
    QRW_FUZZ_CHECK(t.preset.toStdString() == preset,
                   what + quoted(t.preset) + " expected " + preset);
    QRW_FUZZ_CHECK(t.limit.toStdString() == limit, what + quoted(t.limit) + " expected " + limit);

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

    // Both reads: the sample carries the same texts and the registers as read.
    const auto sample = decode_status(bytes, bytes);
    const bool both = size >= std::size_t(first_reply_length) && coefficient.has_value();
    QRW_FUZZ_CHECK(sample.has_value() == both, what + "sample");
    if (sample) {
        const Reply first{bytes, first_read_start};
        QRW_FUZZ_CHECK(same(sample->texts, *status), what + "sample texts");
        QRW_FUZZ_CHECK(sample->coefficient == *coefficient, what + "sample coefficient");
        for (int i = 0; i < first_read_count; ++i)
            QRW_FUZZ_CHECK(sample->first[std::size_t(i)] == first.u(i),
                           what + "register " + std::to_string(i));
        QRW_FUZZ_CHECK(sample->values.dc_input.value() == first.s(3) / 100,
                       what + "DC input value");
        QRW_FUZZ_CHECK(csv_line(status_csv_cells(*sample)).count(u',') + 1 ==
                           status_csv_header().size(),
                       what + "CSV row");
    }
    return 0;
}
