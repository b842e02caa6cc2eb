// Reading the number a text begins with, for any text: never NaN, blanks
// anywhere change nothing, a character that cannot continue a number changes
// nothing when appended, a leading minus negates, and the plain decimal form of
// what was read reads back to the same value at 15 significant digits.
//
// Input: the text, as UTF-8.

#include "common/number_text.h"
#include "fuzz_check.h"

using namespace qrw;
using namespace qrw::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = text_of(data, size);
    const std::string what = "text " + quoted(text) + ": ";
    const double value = read_number(text);
    QRW_FUZZ_CHECK(!std::isnan(value), what + "NaN");

    // A blank may stand anywhere: put one at a place the input chooses.
    const qsizetype at = size == 0 ? 0 : qsizetype(data[0]) % (text.size() + 1);
    for (const QChar blank : {QChar(u' '), QChar(u'\t')}) {
        QString spaced = text;
        spaced.insert(at, blank);
        const double v = read_number(spaced);
        QRW_FUZZ_CHECK(v == value || (std::isnan(v) && std::isnan(value)),
                       what + "with a blank at " + std::to_string(at) + " read " + num(v) +
                           " instead of " + num(value));
    }

    // Reading stops at the first character that cannot continue the number.
    for (const QChar stop :
         {QChar(u'Z'), QChar(u'/'), QChar(u','), QChar(u'\x00b2'), QChar(0xFF11)}) {
        const double v = read_number(text + stop);
        QRW_FUZZ_CHECK(v == value, what + "followed by U+" + std::to_string(stop.unicode()) +
                                       " read " + num(v) + " instead of " + num(value));
    }

    // A minus in front negates, unless the text brings its own sign.
    const QString trimmed = text.trimmed();
    const bool own_sign = trimmed.startsWith(u'+') || trimmed.startsWith(u'-');
    if (!own_sign) {
        const double negated = read_number(u'-' + text);
        QRW_FUZZ_CHECK(negated == -value, what + "with a minus read " + num(negated));
    }

    // The plain form of what was read reads back to it.
    const QString plain = plain_decimal(value);
    if (std::isfinite(value)) {
        QRW_FUZZ_CHECK(matches(plain, plain_shape()), what + "plain form " + quoted(plain));
        QRW_FUZZ_CHECK(reads_back_as(plain, value, read_number),
                       what + "plain form " + quoted(plain) + " of " + num(value) +
                           " read back as " + num(read_number(plain)));
    } else {
        QRW_FUZZ_CHECK(plain.isEmpty(), what + "plain form of infinity " + quoted(plain));
    }
    return 0;
}
