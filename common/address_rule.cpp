/*
 * Turns address box text into the text written back and the up-down value, an up-down value into
 * box text, and box text into a request's address byte, each through read_number and
 * rounded_in_range.
 */
#include "common/address_rule.h"

#include "common/number_text.h"

#include <algorithm>

namespace qrw {

AddressBox address_box_left(QStringView text)
{
    const double number = read_number(text);
    QString written = plain_decimal(number);
    if (number > highest_module_address)
        written = QString::number(highest_module_address);
    // The lower check reads the text the upper cap left, so "-5" ends as "1" and "300" as "254".
    if (read_number(written) < lowest_module_address)
        written = QString::number(lowest_module_address);
    // The text now holds a number from 1 to 254, so the rounding lands there too.
    const int up_down =
        rounded_in_range(read_number(written), lowest_module_address, highest_module_address)
            .value_or(lowest_module_address);
    return {written, up_down};
}

QString address_from_up_down(int value)
{
    return QString::number(std::clamp(value, lowest_module_address, highest_module_address));
}

std::optional<std::uint8_t> module_address(QStringView text)
{
    // The range here is 0 to 255, wider than the box's, so "0" and "255" still give a byte while
    // "256" gives nothing.
    const auto address = rounded_in_range(read_number(text), 0, 255);
    if (!address)
        return std::nullopt;
    return std::uint8_t(*address);
}

} // namespace qrw
