// The main window's context menu: right-click anywhere on the window pops
// it up, an entry's shortcut works with the menu closed, and the entries
// follow the language.

#include "tests/fixtures/window_rig.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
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

        // A right-click on a value label, a frame or the status strip pops
        // the menu up; the window keeps its fixed size.
        const QSize size = w.size();
        for (QWidget* spot : std::initializer_list<QWidget*>{
                 w.ui().ModVer_Label, w.controls().Frame2(80), w.ui().Hint_Frame, &w}) {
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
};

QTEST_MAIN(WindowMenuTest)
#include "tst_window_menu.moc"
