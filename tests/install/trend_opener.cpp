// Preloaded (LD_PRELOAD) into the installed qrw418 by install_and_start.sh.
// Once the main window is shown it opens the trend through the window's own
// menu entry, writes "trend window shown" or "no trend window" on standard
// output and ends the program. It tells whether the installed program finds
// the trend window's library where it was installed; the program itself is
// not changed for it. A library that cannot be loaded brings up a message
// box, which waits: the script's time limit tells that case.

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

namespace {

class TrendOpener : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!done_ && event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isTopLevel() && window->isExposed()) {
                done_ = true;
                QMetaObject::invokeMethod(this, &TrendOpener::open, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    static void open()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* trend = window->findChild<QAction*>(QStringLiteral("trend_action")))
                trend->trigger();
        bool shown = false;
        for (QWidget* window : QApplication::topLevelWidgets())
            shown =
                shown || (window->objectName() == QStringLiteral("trend") && window->isVisible());
        std::puts(shown ? "trend window shown" : "no trend window");
        std::fflush(stdout);
        std::_Exit(shown ? 0 : 1);
    }

    bool done_ = false;
};

void install_opener()
{
    auto* opener = new TrendOpener;
    opener->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(opener);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install_opener)
