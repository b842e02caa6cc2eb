// The drawn widgets of the main window: the up-down spinner, the activity
// lamps and the input indicators.

#include "ui/lamp.h"
#include "ui/up_down.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace qrw;

namespace {

// Renders the widget offscreen with grab() and reads the pixel at half width and half height, so a
// 15x13 lamp is sampled at (7, 6), well inside any border.
QColor centre_pixel(QWidget& w)
{
    const QImage image = w.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Counts the paint events its watched widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    // Returns false after counting so that every paint event still reaches the widget; the filter
    // only observes.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace

// Each private slot is a test case that QTEST_MAIN runs in turn, and a slot ending in _data
// supplies the rows for the slot of the same name without that suffix.
class TestUiWidgets : public QObject {
    Q_OBJECT

private slots:
    // From a start value, one action; the value after it and whether
    // valueChanged was emitted (only on a real change, with the new value).
    void up_down_steps_within_its_range_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("changed");
        QTest::newRow("step up") << 1 << "stepUp" << 2 << true;
        QTest::newRow("step down at the bottom") << 1 << "stepDown" << 1 << false;
        QTest::newRow("step up at the top") << 254 << "stepUp" << 254 << false;
        QTest::newRow("step down from the top") << 254 << "stepDown" << 253 << true;
        QTest::newRow("up arrow") << 17 << "up" << 18 << true;
        QTest::newRow("down arrow") << 17 << "down" << 16 << true;
        QTest::newRow("down arrow at the bottom") << 1 << "down" << 1 << false;
        QTest::newRow("Up key") << 17 << "Key_Up" << 18 << true;
        QTest::newRow("Down key") << 17 << "Key_Down" << 16 << true;
        QTest::newRow("set above the range") << 17 << "set 300" << 254 << true;
        QTest::newRow("set below the range") << 17 << "set 0" << 1 << true;
        QTest::newRow("set the same value") << 17 << "set 17" << 17 << false;
    }
    void up_down_steps_within_its_range()
    {
        QFETCH(int, start);
        QFETCH(QString, action);
        QFETCH(int, value);
        QFETCH(bool, changed);
        UpDown spinner;
        spinner.setRange(1, 254);
        spinner.setValue(start);
        spinner.resize(35, 17);
        spinner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spinner));
        // The spy is attached only after setRange and setValue(start), so emissions from the setup
        // are not counted and the spy sees just the action.
        QSignalSpy spy(&spinner, &UpDown::valueChanged);

        // The final else branch handles the "set N" rows: mid(4) drops the four characters "set ",
        // so "set 300" becomes 300, which the 1..254 range clamps to 254.
        if (action == "stepUp")
            spinner.stepUp();
        else if (action == "stepDown")
            spinner.stepDown();
        else if (action == "up")
            QTest::mouseClick(spinner.up_button(), Qt::LeftButton);
        else if (action == "down")
            QTest::mouseClick(spinner.down_button(), Qt::LeftButton);
        else if (action == "Key_Up")
            QTest::keyClick(&spinner, Qt::Key_Up);
        else if (action == "Key_Down")
            QTest::keyClick(&spinner, Qt::Key_Down);
        else
            spinner.setValue(action.mid(4).toInt());

        QCOMPARE(spinner.value(), value);
        // Exactly one emission is required on a change, so a step that emitted twice would fail as
        // surely as one that emitted nothing.
        QCOMPARE(spy.size(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(spy.at(0).at(0).toInt(), value);
    }

    void up_down_range_change_keeps_the_value_inside()
    {
        UpDown spinner;
        spinner.setRange(1, 254);
        spinner.setValue(200);
        QSignalSpy spy(&spinner, &UpDown::valueChanged);
        // Shrinking the range pulls 200 down to the new maximum of 100, and that clamp counts as a
        // real change, emitting valueChanged once.
        spinner.setRange(1, 100);
        QCOMPARE(spinner.value(), 100);
        QCOMPARE(spy.size(), 1);
        spinner.setRange(150, 120); // an inverted range collapses to its minimum
        QCOMPARE(spinner.minimum(), 150);
        QCOMPARE(spinner.maximum(), 150);
        QCOMPARE(spinner.value(), 150);
    }

    // A text box that the operator leaves by pressing an arrow loses its focus
    // before the value steps, so its own rules run first.
    void up_down_arrow_takes_the_focus_before_stepping()
    {
        QWidget window;
        auto* box = new QLineEdit(&window);
        auto* spinner = new UpDown(&window);
        spinner->setRange(1, 254);
        spinner->setGeometry(100, 0, 35, 17);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());

        int value_at_focus_out = -1;
        // The local filter reads the spinner's value at the moment the text box receives FocusOut,
        // and it returns false so the box still handles its own focus loss.
        struct Watch : QObject {
            std::function<void()> on_focus_out;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::FocusOut)
                    on_focus_out();
                return false;
            }
        } watch;
        watch.on_focus_out = [&] { value_at_focus_out = spinner->value(); };
        box->installEventFilter(&watch);

        QTest::mouseClick(spinner->up_button(), Qt::LeftButton);
        // A value of 1 seen during focus-out, then 2 afterwards, proves that the focus moved
        // before the step and not the other way round.
        QCOMPARE(value_at_focus_out, 1);
        QCOMPARE(spinner->value(), 2);
        QVERIFY(spinner->hasFocus());
    }

    void lamp_shows_its_colour()
    {
        Lamp lamp;
        lamp.resize(15, 13);
        // A freshly built lamp starts white, both as a property and on its painted face.
        QCOMPARE(lamp.colour(), QColor(255, 255, 255));
        QCOMPARE(centre_pixel(lamp), QColor(255, 255, 255));
        // setProperty returns true here only because a property named "colour" exists and accepts
        // a QColor; an undeclared name would return false.
        QVERIFY(lamp.setProperty("colour", QColor(0, 255, 0)));
        QCOMPARE(lamp.colour(), QColor(0, 255, 0));
        QCOMPARE(centre_pixel(lamp), QColor(0, 255, 0));
    }

    // The poll changes the lamps several times a tick. An opaque colour
    // repaints the lamp alone, not the caption beneath it; a translucent one
    // lets what lies beneath show through, so that is painted again.
    void lamp_change_repaints_what_lies_beneath_only_when_translucent()
    {
        QWidget window;
        window.resize(60, 40);
        auto* caption = new QLabel(QStringLiteral("TXD RXD"), &window);
        caption->setGeometry(0, 0, 60, 40);
        auto* lamp = new Lamp(&window);
        lamp->setGeometry(10, 10, 15, 13);
        PaintCounter caption_paints;
        PaintCounter lamp_paints;
        caption->installEventFilter(&caption_paints);
        lamp->installEventFilter(&lamp_paints);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waits for the first paint after showing, so that painting from the initial exposure is
        // not counted against the colour changes below.
        QTRY_VERIFY(lamp_paints.count > 0);

        // Both colours are opaque, green and then white, so each one should repaint the lamp
        // alone.
        for (const QColor& colour : {QColor(0, 255, 0), QColor(255, 255, 255)}) {
            lamp_paints.count = caption_paints.count = 0;
            lamp->set_colour(colour);
            // QTRY_COMPARE is needed because the repaint is queued and arrives later from the
            // event loop; the caption count is checked once that paint has happened.
            QTRY_COMPARE(lamp_paints.count, 1);
            QCOMPARE(caption_paints.count, 0);
        }
        lamp_paints.count = caption_paints.count = 0;
        // An alpha of 128 makes the colour half transparent, so the caption underneath must be
        // painted again as well.
        lamp->set_colour(QColor(0, 255, 0, 128));
        QTRY_COMPARE(lamp_paints.count, 1);
        QCOMPARE(caption_paints.count, 1);
    }

    // The indicator stays disabled whatever happens to it or its window, and
    // its face shows the colour, not a greyed-out one.
    void indicator_is_a_disabled_button_showing_its_colour()
    {
        QWidget window;
        auto* led = new IndicatorButton(&window);
        led->resize(17, 15);
        // The cast succeeds only if IndicatorButton derives from QPushButton.
        QVERIFY(qobject_cast<QPushButton*>(led));
        QCOMPARE(led->colour(), QApplication::palette().color(QPalette::Button));
        QVERIFY(!led->isEnabled());

        // The request to enable is ignored, and disabling then re-enabling the parent window does
        // not enable the indicator either.
        led->setEnabled(true);
        QVERIFY(!led->isEnabled());
        window.setEnabled(false);
        window.setEnabled(true);
        QVERIFY(!led->isEnabled());

        led->set_colour(QColor(0, 255, 0));
        QCOMPARE(led->property("colour").value<QColor>(), QColor(0, 255, 0));
        // The centre pixel must be pure green, which shows that the disabled state is not painted
        // greyed out.
        QCOMPARE(centre_pixel(*led), QColor(0, 255, 0));
    }

    void line_slope_is_set_by_name()
    {
        LineShape line;
        // The enum property is set from the value's name as a string, and setProperty reports
        // whether that name was accepted.
        QVERIFY(line.setProperty("slope", QStringLiteral("Falling")));
        QCOMPARE(line.slope(), LineShape::Slope::Falling);
        QVERIFY(line.setProperty("slope", QStringLiteral("Rising")));
        QCOMPARE(line.slope(), LineShape::Slope::Rising);
    }
};

// QTEST_MAIN supplies main(): it creates the application object needed for widgets, then runs
// every test slot of TestUiWidgets.
QTEST_MAIN(TestUiWidgets)
#include "tst_ui_widgets.moc"
