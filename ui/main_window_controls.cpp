#include "ui/main_window_controls.h"

#include "ui_main_window.h"

namespace qrw {

namespace {

// The index in a control's name `array`_<digits>; -1 for any other name.
// Read by hand: a regular expression per array cost more at start-up than
// gathering every array together.
int index_in_array(QStringView name, QStringView array)
{
    if (name.size() < array.size() + 2 || !name.startsWith(array) || name[array.size()] != u'_')
        return -1;
    int index = 0;
    for (const QChar c : name.sliced(array.size() + 1)) {
        if (c < u'0' || c > u'9' || index > 100'000)
            return -1;
        index = index * 10 + (c.unicode() - u'0');
    }
    return index;
}

// Every child of `form` named `array`_<index>, by index.
template <class T> void gather(ControlArray<T>& into, const QWidget* form, QStringView array)
{
    for (T* control : form->findChildren<T*>()) {
        const int index = index_in_array(control->objectName(), array);
        if (index >= 0)
            into.insert(index, control);
    }
    Q_ASSERT_X(!into.empty(), "MainWindowControls", "a control array is missing from the form");
}

// Calls visit(name, array) for every control array of the window: the one
// list that both the gathering and the lookup by name go through.
template <class Controls, class Visit> void for_each_array(Controls& c, Visit&& visit)
{
    visit(u"Frame2", c.Frame2);
    visit(u"Label2", c.Label2);
    visit(u"Mains_ULN_label", c.Mains_ULN_label);
    visit(u"Mains_ULL_label", c.Mains_ULL_label);
    visit(u"Out_Label", c.Out_Label);
    visit(u"Label66", c.Label66);
    visit(u"Label7", c.Label7);
    visit(u"Label54", c.Label54);
    visit(u"Label55", c.Label55);
    visit(u"Label4", c.Label4);
    visit(u"Hint_Label", c.Hint_Label);
    visit(u"Cmd_Set", c.Cmd_Set);
    visit(u"Txt_Update", c.Txt_Update);
    visit(u"Option1", c.Option1);
    visit(u"Line9", c.Line9);
}

} // namespace

MainWindowControls::MainWindowControls(Ui::MainWindowForm& ui)
    : form_(ui.Hint_Frame->parentWidget())
{
    for_each_array(*this, [this](QStringView name, auto& array) { gather(array, form_, name); });
}

QWidget* MainWindowControls::named(QStringView name) const
{
    return form_->findChild<QWidget*>(name.toString());
}

QWidget* MainWindowControls::element(QStringView array, int index) const
{
    QWidget* found = nullptr;
    for_each_array(*this, [&](QStringView name, const auto& elements) {
        if (name == array)
            found = elements.find(index);
    });
    return found;
}

} // namespace qrw
