// The main window's context menu: right-click anywhere on the window pops
// it up, an entry's shortcut works with the menu closed, also from the link
// monitor and the trend window, and the entries follow the language.

#include "tests/fixtures/window_rig.h"
#include "ui/link_monitor_window.h"
#include "ui/status_tools.h"
#include "ui/trend_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace qrw;
using namespace qrw::test;

namespace {

constexpr UiText test_entry{u"测试", u"Test"};

// Right-clicks `widget` at a point inside it.
void right_click(QWidget* widget)
{
    const QPoint at(2, 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget, &click);
}

} // namespace

class WindowMenuTest : public QObject {
    Q_OBJECT
private slots:
    void entries_pop_up_run_by_shortcut_and_follow_the_language()
    {
        WindowRig rig;
        MainWindow& w = rig.create();
        int runs = 0;
        QAction* entry =
            w.menu().add(test_entry, QKeySequence(Qt::CTRL | Qt::Key_F12), [&runs] { ++runs; });
        w.Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(entry->text(), QStringLiteral("测试"));
        QMenu& menu = w.menu().menu();
        QVERIFY(menu.actions().contains(entry));

        // A right-click on a value label, a frame, the status strip, an input
        // lamp or the port list pops the menu up; the window keeps its fixed
        // size.
        const QSize size = w.size();
        for (QWidget* spot : std::initializer_list<QWidget*>{
                 w.ui().ModVer_Label, w.controls().Frame2(80), w.ui().Hint_Frame, &w,
                 w.ui().OUT1_LED, w.ui().COM_Combo}) {
            right_click(spot);
            QTRY_VERIFY(menu.isVisible());
            menu.close();
            QTRY_VERIFY(!menu.isVisible());
        }
        QCOMPARE(w.size(), size);

        // The shortcut works with the menu closed.
        QTest::keyClick(&w, Qt::Key_F12, Qt::ControlModifier);
        QCOMPARE(runs, 1);

        choose_english(w);
        QCOMPARE(entry->text(), QStringLiteral("Test"));
        w.controls().Option1(0)->click();
        QCOMPARE(entry->text(), QStringLiteral("测试"));
    }

    // Ctrl+L, Ctrl+T and Ctrl+R act the same whichever of the three windows
    // has the focus.
    void shortcuts_work_from_the_link_monitor_and_the_trend_window()
    {
        WindowRig rig;
        MainWindow& w = rig.create();
        w.Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        StatusTools& tools = w.status_tools();
        QTemporaryDir dir;
        int asked = 0;
        tools.choose_record_file = [&](const QString&) {
            ++asked;
            return dir.filePath(QStringLiteral("rec.csv"));
        };
        // Opens both extra windows from the main window.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(w.link_monitor());
        QPointer<LinkMonitorWindow> monitor = w.link_monitor();
        QTest::keyClick(&w, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY(tools.trend_window());
        TrendWindow* trend = tools.trend_window();

        const auto focus = [](QWidget* window) {
            window->activateWindow();
            return QTest::qWaitForWindowActive(window);
        };
        for (QWidget* from : std::initializer_list<QWidget*>{monitor.data(), trend}) {
            const QByteArray name = from->objectName().toUtf8();
            QVERIFY2(focus(from), name);
            // Ctrl+R starts recording, and again stops it.
            QTest::keyClick(from, Qt::Key_R, Qt::ControlModifier);
            QVERIFY2(tools.recording(), name);
            QTest::keyClick(from, Qt::Key_R, Qt::ControlModifier);
            QVERIFY2(!tools.recording(), name);
            // Ctrl+T and Ctrl+L bring their windows to the front, each the one
            // window of its kind.
            QTest::keyClick(from, Qt::Key_T, Qt::ControlModifier);
            QTRY_VERIFY2(QApplication::activeWindow() == trend, name);
            QVERIFY2(focus(from), name);
            QTest::keyClick(from, Qt::Key_L, Qt::ControlModifier);
            QTRY_VERIFY2(QApplication::activeWindow() == monitor, name);
            QCOMPARE(w.link_monitor(), monitor.data());
            QCOMPARE(tools.trend_window(), trend);
        }
        QCOMPARE(asked, 2);
        // The monitor still follows the main window's entries once reopened.
        monitor->close();
        QTRY_VERIFY(!monitor);
        QVERIFY(focus(trend));
        QTest::keyClick(trend, Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(w.link_monitor());
        QVERIFY(focus(w.link_monitor()));
        QTest::keyClick(w.link_monitor(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(tools.recording());
    }
};

QTEST_MAIN(WindowMenuTest)
#include "tst_window_menu.moc"
