#pragma once
// Entry rules of the calibration boxes Txt_Update: which typed characters
// pass, how the text reads as a voltage, and what leaving a box makes of it.
// Pure functions, no Qt widgets.

#include <QString>
#include <QStringView>

namespace qrw {

inline constexpr int backspace_key = 8;
inline constexpr double highest_entry = 501.0; // volts; above it the box falls back
inline constexpr auto entry_fallback = "220";  // the text a box falls back to

// The KeyPress filter: backspace (8) and the codes 46 to 57 (full stop,
// slash, digits) pass unchanged; every other code becomes 0, which swallows
// the character.
int txt_update_key_filter(int key_ascii);

// The voltage a box holds: the number its text begins with, made of digits
// with at most one full stop; reading stops at the first other character (a
// slash, a second full stop, a blank). 0 when the text begins with no digit
// or full stop. A number too large to represent reads as infinity.
double entered_voltage(QStringView text);

// Leaving a box: the text becomes the plain decimal form of its voltage ("0"
// for a text without a number); a voltage above 501 makes it "220".
QString txt_update_left(QStringView text);

} // namespace qrw
