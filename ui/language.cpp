/*
 * Switches the main window between its two languages by walking three tables in turn. Captions go
 * into group boxes, labels or buttons. Every control of the font list gets the face "Arial" while
 * keeping the rest of its font. Then accessible names are set, with lamps and indicators receiving
 * one name for on and one for off. apply_language then calls use_toolkit_texts, which installs or
 * removes one translator for the toolkit's own texts. Controls are looked up through
 * MainWindowControls, by array and index or by name.
 */
#include "ui/language.h"

#include "ui/lamp.h"
#include "ui/main_window_controls.h"
#include "ui/up_down.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QToolButton>
#include <QTranslator>

namespace qrw {

const std::array<CaptionRow, 14> caption_table{{
    {{u"Frame2", 80}, u"输入电位器", u"Input Potentiometer"},
    {{u"Frame2", 55}, u"输入口状态", u"Input Status"},
    {{u"Frame2", 81}, u"串口设置", u"COM Set"},
    {{u"Label66", 9}, u"COM 端口", u"COM port"},
    {{u"Label66", 0}, u"波特率", u"Baud rate"},
    {{u"Label66", 1}, u"数据位", u"Data Bit"},
    {{u"Label66", 2}, u"奇偶校验位", u"Parity Bit"},
    {{u"Label66", 3}, u"停止位", u"Stop Bit"},
    {{u"Frame2", 79}, u"输入电压校准", u"Calibration"},
    {{u"Cmd_Set", 0}, u"设置", u"Set"},
    {{u"Frame2", 0}, u"输出值", u"Output"},
    {{u"Frame2", 1}, u"语言选择", u"Language"},
    {{u"Label54", 2}, u"模块版本", u"Module Version"},
    {{u"Option1", 0}, {}, u"Chinese"},
}};

// The first fourteen entries are the caption table's controls in the same order; Option1(1) and
// the Mains label elements follow, which take the face but no caption from here.
const std::array<ControlRef, 27> font_list{{
    {u"Frame2", 80},          {u"Frame2", 55},         {u"Frame2", 81},
    {u"Label66", 9},          {u"Label66", 0},         {u"Label66", 1},
    {u"Label66", 2},          {u"Label66", 3},         {u"Frame2", 79},
    {u"Cmd_Set", 0},          {u"Frame2", 0},          {u"Frame2", 1},
    {u"Label54", 2},          {u"Option1", 0},         {u"Option1", 1},
    {u"Mains_ULL_label", 0},  {u"Mains_ULL_label", 1}, {u"Mains_ULL_label", 2},
    {u"Mains_ULL_label", 3},  {u"Mains_ULL_label", 4}, {u"Mains_ULN_label", 0},
    {u"Mains_ULN_label", 8},  {u"Mains_ULN_label", 3}, {u"Mains_ULN_label", 16},
    {u"Mains_ULN_label", 17}, {u"Mains_ULN_label", 9}, {u"Mains_ULN_label", 4},
}};

// The three Soft_ADDR_UpDown rows name the whole up-down and then each of its arrow buttons, which
// accessible_control reaches through the UpDown. The four OUT rows read the same in both
// languages.
const std::array<AccessibleRow, 10> accessible_names{{
    {u"OUT1_LED", AccessiblePart::Whole, u"UP", u"UP"},
    {u"OUT2_LED", AccessiblePart::Whole, u"DOWN", u"DOWN"},
    {u"OUT3_LED", AccessiblePart::Whole, u"PRESET", u"PRESET"},
    {u"OUT4_LED", AccessiblePart::Whole, u"VIN EN", u"VIN EN"},
    {u"TXD_Lamp", AccessiblePart::Whole, u"发送灯", u"Send lamp"},
    {u"RXD_Lamp", AccessiblePart::Whole, u"接收灯", u"Receive lamp"},
    {u"Soft_ADDR_TextBox", AccessiblePart::Whole, u"模块地址", u"Module address"},
    {u"Soft_ADDR_UpDown", AccessiblePart::Whole, u"模块地址增减", u"Module address up-down"},
    {u"Soft_ADDR_UpDown", AccessiblePart::UpArrow, u"地址加一", u"Address up"},
    {u"Soft_ADDR_UpDown", AccessiblePart::DownArrow, u"地址减一", u"Address down"},
}};

QString state_name(QStringView name, bool on, bool chinese)
{
    // Nothing is inserted between the name and the state text: the two are joined exactly as they
    // stand.
    return name.toString().append((on ? ui_text::state_on : ui_text::state_off).in(chinese));
}

namespace {

void set_caption(QWidget* control, const QString& text)
{
    // Checked in this order; a control of any other type keeps its caption unchanged.
    if (auto* frame = qobject_cast<QGroupBox*>(control))
        frame->setTitle(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
}

QWidget* control_of(const MainWindowControls& controls, const ControlRef& ref)
{
    // In a release build the assertion is gone and a missing control comes back null, which every
    // caller skips.
    QWidget* control = controls.element(ref.array, ref.index);
    Q_ASSERT_X(control, "apply_language", "the form lacks a control of the language tables");
    return control;
}

QWidget* accessible_control(const MainWindowControls& controls, const AccessibleRow& row)
{
    QWidget* control = controls.named(row.control);
    Q_ASSERT_X(control, "apply_language", "the form lacks a control of the language tables");
    if (row.part == AccessiblePart::Whole)
        return control;
    auto* up_down = qobject_cast<UpDown*>(control);
    if (!up_down)
        return nullptr;
    // An arrow row on a control that is not an UpDown yields null, so that row sets nothing.
    return row.part == AccessiblePart::UpArrow ? static_cast<QWidget*>(up_down->up_button())
                                               : static_cast<QWidget*>(up_down->down_button());
}

void set_accessible_name(QWidget* control, QStringView name, bool chinese)
{
    const QString on = state_name(name, true, chinese);
    const QString off = state_name(name, false, chinese);
    // Lamps and indicators get both names and pick one by their own lit state; every other control
    // gets the plain name with no state.
    if (auto* lamp = qobject_cast<Lamp*>(control))
        lamp->set_state_names(on, off);
    else if (auto* indicator = qobject_cast<IndicatorButton*>(control))
        indicator->set_state_names(on, off);
    else
        control->setAccessibleName(name.toString());
}

} // namespace

void apply_language(MainWindowControls& controls, bool chinese)
{
    for (const CaptionRow& row : caption_table) {
        const QStringView text = chinese ? row.chinese : row.english;
        // A null text skips the row, so the control keeps whatever caption it already shows.
        if (text.isNull())
            continue;
        if (QWidget* control = control_of(controls, row.control))
            set_caption(control, text.toString());
    }
    for (const ControlRef& ref : font_list) {
        if (QWidget* control = control_of(controls, ref)) {
            QFont font = control->font();
            // Starting from the control's current font keeps its resolved size, weight and style;
            // only the family list is replaced, with a single entry.
            font.setFamilies({language_font_face.toString()});
            control->setFont(font);
        }
    }
    for (const AccessibleRow& row : accessible_names)
        if (QWidget* control = accessible_control(controls, row))
            set_accessible_name(control, chinese ? row.chinese : row.english, chinese);
    use_toolkit_texts(chinese);
}

void use_toolkit_texts(bool chinese)
{
    // One translator for the whole program, installed at most once.
    static QTranslator translator;
    // The load is tried once, at the first call, and never again; if it failed, asking for Chinese
    // leaves the toolkit's texts in English.
    static bool loaded = translator.load(QStringLiteral("qtbase_zh_CN"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    static bool installed = false;
    // Repeating the current language does nothing. installed turns false only when
    // removeTranslator reports success.
    if (chinese && loaded && !installed)
        installed = QCoreApplication::installTranslator(&translator);
    else if (!chinese && installed)
        installed = !QCoreApplication::removeTranslator(&translator);
}

void install_font_substitutes()
{
    // "宋体" draws Latin characters half as wide as Chinese ones; a face with
    // the same proportions keeps texts such as "2002-09-11" inside their cells.
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                QStringLiteral("WenQuanYi Zen Hei Mono")});
    // Arial is mapped to faces with matching widths, for controls that take language_font_face.
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
}

// The faces must be known before the window first measures a text.
Q_COREAPP_STARTUP_FUNCTION(install_font_substitutes)

} // namespace qrw
