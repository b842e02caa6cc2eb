#pragma once
// The frames that group the main window's controls: a grooved grey border
// with the frame's caption set into its top edge, in the caption colour.
//
// A frame draws itself instead of taking its look from a style sheet. A style
// sheet on a frame puts the frame and every control inside it under the
// style-sheet machinery, which matches rules at each control's polish and
// paint; at start-up that was about 4 % of the work up to the window shown.
// Only the caption is coloured: the controls inside keep the ordinary text
// colour.

#include <QColor>
#include <QGroupBox>

namespace qrw {

class TitledFrame : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QColor title_colour READ title_colour WRITE set_title_colour)
public:
    explicit TitledFrame(QWidget* parent = nullptr);

    QColor title_colour() const { return title_colour_; }
    void set_title_colour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor title_colour_{0, 0, 255};
};

} // namespace qrw
