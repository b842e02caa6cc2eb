#pragma once
// The port list: a drop-down list that says when it is about to open, so
// that the ports it offers can be brought up to date first.

#include <QComboBox>
#include <QContextMenuEvent>

namespace qrw {

class PortCombo : public QComboBox {
    Q_OBJECT
    // The size of the list's text in points, which unlike a form's font size
    // may be a fraction of a point (the list's is 7.5).
    Q_PROPERTY(qreal point_size READ point_size WRITE set_point_size)
public:
    using QComboBox::QComboBox;

    qreal point_size() const { return font().pointSizeF(); }
    void set_point_size(qreal points)
    {
        QFont sized = font();
        sized.setPointSizeF(points);
        setFont(sized);
    }

    void showPopup() override
    {
        emit popup_opening();
        QComboBox::showPopup();
    }

protected:
    // The list has no menu of its own: a right-click on it goes on to the
    // window's.
    void contextMenuEvent(QContextMenuEvent* event) override { event->ignore(); }

signals:
    void popup_opening();
};

} // namespace qrw
