/*
 * Works the calibration box rules: the key filter keeps backspace and codes 46 to 57. Leaving a
 * box reads the voltage from the longest leading run of digits with one point, then writes the
 * text back in plain decimal form, or as the fallback text when the voltage is too high.
 */
#include "calibration/entry_rules.h"

#include "common/number_text.h"

namespace qrw {

int txt_update_key_filter(int key_ascii)
{
    if (key_ascii == backspace_key || (key_ascii >= '.' && key_ascii <= '9'))
        return key_ascii;
    return 0;
}

double entered_voltage(QStringView text)
{
    qsizetype end = 0;
    bool point = false;
    for (; end < text.size(); ++end) {
        const QChar c = text[end];
        if (c == u'.' && !point)
            point = true;
        else if (c < u'0' || c > u'9')
            break;
    }
    return read_number(text.first(end));
}

QString txt_update_left(QStringView text)
{
    const double voltage = entered_voltage(text);
    // Only values above 501 fall back; 501 itself stays "501", and an infinite reading falls back
    // too.
    if (voltage > highest_entry)
        return QString::fromLatin1(entry_fallback);
    return plain_decimal(voltage);
}

} // namespace qrw
