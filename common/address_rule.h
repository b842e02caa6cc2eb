#pragma once
// The module address box and its up-down: what leaving the box writes back,
// what a step of the up-down writes into the box, and the address byte that a
// request carries. Pure functions, no Qt widgets.

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace qrw {

inline constexpr int lowest_module_address = 1;
inline constexpr int highest_module_address = 254;

// What leaving Soft_ADDR_TextBox makes of its text.
struct AddressBox {
    QString text;    // the new text of Soft_ADDR_TextBox
    int up_down = 1; // the new value of Soft_ADDR_UpDown, 1 to 254
    friend bool operator==(const AddressBox&, const AddressBox&) = default;
};

// The text becomes the plain decimal form of its number; a number above 254
// becomes "254"; then a number below 1 becomes "1". The up-down takes the
// text's number rounded to the nearest whole number, a half to the even
// neighbour. A fraction inside the range stays as written ("12.6", up-down 13).
// A number too large to represent counts as above 254.
AddressBox address_box_left(QStringView text);

// The text that a new value of Soft_ADDR_UpDown writes into the box: every
// value of its range, 254 included, so that box and up-down always agree. A
// value outside 1 to 254 is taken as the nearer end of the range.
QString address_from_up_down(int value);

// The address byte of a request: the box text read as a number and rounded,
// a half to the even neighbour. Text without a number gives 0. Nothing when
// the result lies outside 0 to 255: no request may be sent then.
std::optional<std::uint8_t> module_address(QStringView text);

} // namespace qrw
