#include "ui/main_window_controls.h"

#include "ui_main_window.h"

#include <QRegularExpression>

// The form's icon lives in this library's resources; a static library keeps
// them only when something refers to them.
static void init_form_resources()
{
    Q_INIT_RESOURCE(qrw_ui);
}

namespace qrw {

namespace {

// Every child of `form` named `array`_<index>, by index.
template <class T> void gather(ControlArray<T>& into, const QWidget* form, QStringView array)
{
    const QRegularExpression pattern(QStringLiteral("^%1_(\\d+)$").arg(array));
    for (T* control : form->findChildren<T*>(pattern)) {
        const auto match = pattern.match(control->objectName());
        into.insert(match.captured(1).toInt(), control);
    }
    Q_ASSERT_X(!into.empty(), "MainWindowControls", "a control array is missing from the form");
}

template <class T> QWidget* find_in(const ControlArray<T>& array, int index)
{
    return array.contains(index) ? array(index) : nullptr;
}

} // namespace

MainWindowControls::MainWindowControls(Ui::MainWindowForm& ui)
{
    init_form_resources();
    const QWidget* form = ui.Hint_Frame->parentWidget();
    gather(Frame2, form, u"Frame2");
    gather(Label2, form, u"Label2");
    gather(Mains_ULN_label, form, u"Mains_ULN_label");
    gather(Mains_ULL_label, form, u"Mains_ULL_label");
    gather(Out_Label, form, u"Out_Label");
    gather(Label66, form, u"Label66");
    gather(Label7, form, u"Label7");
    gather(Label54, form, u"Label54");
    gather(Label55, form, u"Label55");
    gather(Label4, form, u"Label4");
    gather(Hint_Label, form, u"Hint_Label");
    gather(Cmd_Set, form, u"Cmd_Set");
    gather(Txt_Update, form, u"Txt_Update");
    gather(Option1, form, u"Option1");
    gather(Line9, form, u"Line9");
}

QWidget* MainWindowControls::element(QStringView array, int index) const
{
    if (array == u"Frame2")
        return find_in(Frame2, index);
    if (array == u"Label2")
        return find_in(Label2, index);
    if (array == u"Mains_ULN_label")
        return find_in(Mains_ULN_label, index);
    if (array == u"Mains_ULL_label")
        return find_in(Mains_ULL_label, index);
    if (array == u"Out_Label")
        return find_in(Out_Label, index);
    if (array == u"Label66")
        return find_in(Label66, index);
    if (array == u"Label7")
        return find_in(Label7, index);
    if (array == u"Label54")
        return find_in(Label54, index);
    if (array == u"Label55")
        return find_in(Label55, index);
    if (array == u"Label4")
        return find_in(Label4, index);
    if (array == u"Hint_Label")
        return find_in(Hint_Label, index);
    if (array == u"Cmd_Set")
        return find_in(Cmd_Set, index);
    if (array == u"Txt_Update")
        return find_in(Txt_Update, index);
    if (array == u"Option1")
        return find_in(Option1, index);
    if (array == u"Line9")
        return find_in(Line9, index);
    return nullptr;
}

} // namespace qrw
