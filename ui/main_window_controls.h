#pragma once
// The control arrays of the main window, gathered from the Designer form when
// the window is built. The form names each element `Name_Index`
// (`Mains_ULN_label_16`); here it is reached as `Mains_ULN_label(16)`.

#include "ui/control_array.h"
#include "ui/lamp.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringView>

namespace Ui {
class MainWindowForm;
}

namespace qrw {

struct MainWindowControls {
    explicit MainWindowControls(Ui::MainWindowForm& ui);

    ControlArray<QGroupBox> Frame2;
    ControlArray<QLabel> Label2;
    ControlArray<QLabel> Mains_ULN_label;
    ControlArray<QLabel> Mains_ULL_label;
    ControlArray<QLabel> Out_Label;
    ControlArray<QLabel> Label66;
    ControlArray<QLabel> Label7;
    ControlArray<QLabel> Label54;
    ControlArray<QLabel> Label55;
    ControlArray<QLabel> Label4;
    ControlArray<QLabel> Hint_Label;
    ControlArray<QPushButton> Cmd_Set;
    ControlArray<QLineEdit> Txt_Update;
    ControlArray<QRadioButton> Option1;
    ControlArray<LineShape> Line9;

    // An element named by its array ("Frame2") and index, for tables that
    // name controls as data; nullptr when there is no such element.
    QWidget* element(QStringView array, int index) const;
    // A single control of the form by its name; nullptr when there is none.
    QWidget* named(QStringView name) const;

private:
    const QWidget* form_;
};

} // namespace qrw
