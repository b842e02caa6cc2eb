#pragma once
// An up-down spinner without a buddy: two small arrow buttons that step an
// integer value within a range. It shows no number of its own; whoever uses
// it couples it to a text box through valueChanged and setValue.

#include <QWidget>

class QToolButton;

namespace qrw {

class UpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int singleStep READ singleStep WRITE setSingleStep)
public:
    explicit UpDown(QWidget* parent = nullptr);

    int value() const { return value_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int singleStep() const { return step_; }

    void setMinimum(int minimum) { setRange(minimum, qMax(minimum, maximum_)); }
    void setMaximum(int maximum) { setRange(qMin(minimum_, maximum), maximum); }
    // The value is kept inside the new range.
    void setRange(int minimum, int maximum);
    void setSingleStep(int step) { step_ = qMax(1, step); }

    // The arrow buttons, for tests and for styling.
    QToolButton* up_button() const { return up_; }
    QToolButton* down_button() const { return down_; }

    QSize sizeHint() const override { return {35, 17}; }

public slots:
    // Clamps to the range; valueChanged is emitted only on a real change.
    void setValue(int value);
    // One step up or down; a step beyond the range stops at its end.
    void stepUp() { setValue(value_ + step_); }
    void stepDown() { setValue(value_ - step_); }

signals:
    void valueChanged(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place_buttons();

    QToolButton* up_;
    QToolButton* down_;
    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 0;
    int step_ = 1;
};

} // namespace qrw
