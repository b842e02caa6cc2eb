// The calibration boxes for any typing: the key filter passes backspace, the
// full stop, the slash and the digits and swallows the rest; the voltage read
// from a box is never negative or NaN and stops at the first character that is
// not a digit or the first full stop; leaving a box writes "0", "220" or a
// plain number from 0 to 501, and leaving it again changes nothing.
//
// Input: the box text, as UTF-8. Each character is also typed through the key
// filter, giving a second text that the box can really hold.

#include "calibration/entry_rules.h"
#include "common/number_text.h"
#include "fuzz_check.h"

using namespace qrw;
using namespace qrw::fuzz;

namespace {

void check_key(int key)
{
    const bool passes = key == 8 || (key >= 46 && key <= 57);
    const int result = txt_update_key_filter(key);
    QRW_FUZZ_CHECK(result == (passes ? key : 0),
                   "key " + std::to_string(key) + " became " + std::to_string(result));
}

void check_box(const QString& text)
{
    const std::string what = "box " + quoted(text) + ": ";
    const double voltage = entered_voltage(text);
    QRW_FUZZ_CHECK(!std::isnan(voltage) && voltage >= 0, what + "voltage " + num(voltage));

    // A slash, a blank or a letter ends the number; so does a second full stop
    // (a number without a point yet takes the first of two, which changes nothing).
    for (const char* tail : {"/9", " 9", "x9", "..9"}) {
        const double v = entered_voltage(text + QString::fromLatin1(tail));
        QRW_FUZZ_CHECK(v == voltage, what + "followed by \"" + tail + "\" read " + num(v));
    }

    const QString left = txt_update_left(text);
    const std::string got = what + "left as " + quoted(left) + " from " + num(voltage);
    if (voltage > highest_entry) {
        QRW_FUZZ_CHECK(left == QLatin1String(entry_fallback), got);
    } else {
        QRW_FUZZ_CHECK(matches(left, plain_shape()), got);
        const double shown = read_number(left);
        QRW_FUZZ_CHECK(shown >= 0 && shown <= highest_entry, got);
        QRW_FUZZ_CHECK(reads_back_as(left, voltage, read_number), got);
    }
    QRW_FUZZ_CHECK(txt_update_left(left) == left, got + ", then " + quoted(txt_update_left(left)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = text_of(data, size);
    check_box(text);

    QString typed;
    for (const QChar c : text) {
        check_key(c.unicode());
        if (c.unicode() == backspace_key) {
            typed.chop(1);
        } else if (txt_update_key_filter(c.unicode()) != 0) {
            typed.append(c);
        }
    }
    check_box(typed);
    if (size >= 4)
        check_key(value_of<std::int32_t>(data));
    return 0;
}
