#pragma once
// The two languages of the main window: the captions that change with the
// language, the controls that take the face "Arial" whenever a language is
// applied, and the names that assistive tools read. All are data, applied in
// the order given. The texts of messages and of the other windows are in
// common/texts.h.

#include "common/texts.h"

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace qrw {

struct MainWindowControls;

// A control named by its array and index, as the form names it.
struct ControlRef {
    QStringView array;
    int index;
};

// One caption in both languages. A null text means "not set" in that
// language.
struct CaptionRow {
    ControlRef control;
    QStringView chinese;
    QStringView english;
};

// The caption table, in the order of application. The last row (Option1(0)
// "Chinese") has no Chinese text: the Chinese column never sets it, so once
// English has been chosen the button keeps the caption "Chinese".
extern const std::array<CaptionRow, 14> caption_table;

// The controls that take the face below in both languages, in order. Only
// the face changes; size, weight and style stay as the form made them.
extern const std::array<ControlRef, 27> font_list;
inline constexpr QStringView language_font_face = u"Arial";

// What assistive tools read for the controls that show no caption of their
// own, in both languages. Lamps and indicators read their name joined with
// their state (state_name).
enum class AccessiblePart : std::uint8_t { Whole, UpArrow, DownArrow };
struct AccessibleRow {
    QStringView control; // the form's name of the control
    AccessiblePart part; // the arrows are parts of the up-down
    QStringView chinese;
    QStringView english;
};
extern const std::array<AccessibleRow, 10> accessible_names;

// A lamp's or indicator's name with its state: "UP: on", "UP：开".
QString state_name(QStringView name, bool on, bool chinese);

// Sets the chosen column of the caption table, then the face of the font
// list, then the accessible names, then the toolkit's own texts
// (use_toolkit_texts). `chinese` chooses the column; the caller keeps
// `Language`.
void apply_language(MainWindowControls& controls, bool chinese);

// The toolkit's own texts (the standard buttons of message boxes and dialogs:
// OK, Cancel, Retry) in Chinese while `chinese`, from the toolkit's Chinese
// translation; its built-in English otherwise. Where the translation is not
// installed the texts stay English.
void use_toolkit_texts(bool chinese);

// Where the PC lacks the form's Windows fonts ("宋体", "Arial"), names faces
// that look and measure alike, so that the fixed layout still holds its texts.
// Runs by itself when the application object is created; calling it again is
// harmless.
void install_font_substitutes();

} // namespace qrw
