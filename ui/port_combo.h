#pragma once
// The port list: a drop-down list that says when it is about to open, so
// that the ports it offers can be brought up to date first.

#include <QComboBox>

namespace qrw {

class PortCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        emit popup_opening();
        QComboBox::showPopup();
    }

signals:
    void popup_opening();
};

} // namespace qrw
