#pragma once
// The two languages of the main window: the captions that change with the
// language, and the controls that take the face "Arial" whenever a language is
// applied. Both are data, applied in the order given.

#include <QString>
#include <QStringView>
#include <array>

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

// Sets the chosen column of the caption table, then the face of the font
// list. `chinese` chooses the column; the caller keeps `Language`.
void apply_language(MainWindowControls& controls, bool chinese);

// A text of the context menu and of the windows it opens, in both
// languages; in() picks the column the same way as the message rule does.
struct UiText {
    QStringView chinese;
    QStringView english;
    QString in(bool chinese_language) const
    {
        return (chinese_language ? chinese : english).toString();
    }
};

// The texts of the context menu and of the extra windows. "%1" marks where a
// value goes.
namespace ui_text {
// Context menu of the main window.
inline constexpr UiText menu_link_monitor{u"通讯监视…", u"Link monitor…"};
} // namespace ui_text

// Where the PC lacks the form's Windows fonts ("宋体", "Arial"), names faces
// that look and measure alike, so that the fixed layout still holds its texts.
// Runs by itself when the application object is created; calling it again is
// harmless.
void install_font_substitutes();

} // namespace qrw
