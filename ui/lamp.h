#pragma once
// Small drawn widgets of the main window: the activity lamps, the input
// indicators and the strokes that draw the arrows of the calibration row.
// Each shows its state as a colour held in a property, so that code and tests
// read the state back from the widget rather than from its pixels; the lamps
// and indicators also tell assistive tools whether they are on.

#include <QColor>
#include <QPushButton>
#include <QWidget>

namespace qrw {

// The accessible names of a widget that is on or off: the one for its present
// state is its accessible name.
struct StateNames {
    QString on;
    QString off;
    void show_on(QWidget& widget, bool lit) const { widget.setAccessibleName(lit ? on : off); }
};

// A filled rectangle with a thin dark border (TXD_Lamp, RXD_Lamp). White at
// rest; the link turns it green while a request is out or a reply came in.
class Lamp : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor colour READ colour WRITE set_colour)
public:
    explicit Lamp(QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void set_colour(const QColor& colour);
    // On while its colour differs from white, the colour at rest.
    bool lit() const { return colour_ != rest_colour; }
    // What assistive tools read in each state ("Send lamp: on").
    void set_state_names(const QString& on, const QString& off);

    QSize sizeHint() const override { return {15, 13}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static inline const QColor rest_colour{255, 255, 255};
    QColor colour_ = rest_colour;
    StateNames names_;
};

// A push button that is always disabled and serves only as a coloured lamp
// (OUT1_LED to OUT4_LED): its face is the colour. It starts in the system's
// button-face colour, which means "input off".
class IndicatorButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QColor colour READ colour WRITE set_colour)
public:
    explicit IndicatorButton(QWidget* parent = nullptr);

    QColor colour() const { return colour_; }
    void set_colour(const QColor& colour);
    // On while its colour differs from the button face it started with.
    bool lit() const { return colour_ != rest_colour_; }
    // What assistive tools read in each state ("UP: on").
    void set_state_names(const QString& on, const QString& off);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor rest_colour_;
    QColor colour_;
    StateNames names_;
};

// One straight stroke across the widget's rectangle: level through its middle,
// falling from the top-left to the bottom-right corner, or rising from the
// bottom-left to the top-right corner; solid or dotted. It takes no input.
class LineShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(Slope slope READ slope WRITE set_slope)
    Q_PROPERTY(bool dotted READ dotted WRITE set_dotted)
public:
    enum class Slope { Level, Falling, Rising };
    Q_ENUM(Slope)

    explicit LineShape(QWidget* parent = nullptr);

    Slope slope() const { return slope_; }
    void set_slope(Slope slope);
    bool dotted() const { return dotted_; }
    void set_dotted(bool dotted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Slope slope_ = Slope::Level;
    bool dotted_ = false;
};

} // namespace qrw
