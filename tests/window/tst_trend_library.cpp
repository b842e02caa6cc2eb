// The trend window's library, loaded when the trend is first opened: where
// the program looks for it, what it refuses, and what the operator is told
// when it cannot be loaded.

#include "tests/fixtures/window_rig.h"
#include "ui/chart_library.h"
#include "ui/status_tools.h"
#include "ui/trend_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace qrw;
using namespace qrw::test;

class TrendLibraryTest : public QObject {
    Q_OBJECT

private slots:
    // An installed program finds the library at its installed place, taken
    // relative to the program's own folder: a copy of the installation
    // elsewhere (another prefix, a package unpacked by hand) finds its own.
    void the_installed_place_is_relative_to_the_program()
    {
        QTemporaryDir prefix;
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QStringList files = trend_library_files(bin);
        QVERIFY(files.first().startsWith(prefix.path() + u'/'));
        QVERIFY(QDir().mkpath(QFileInfo(files.first()).path()));
        QVERIFY(QFile::link(QStringLiteral(QRW_TREND_LIBRARY), files.first()));

        const TrendLibrary library = load_trend_library(files);
        QVERIFY2(library.entry, qPrintable(library.error));
        QCOMPARE(library.entry->version, trend_entry_version);
    }

    // What is not the trend window's library of this program is not called.
    void what_is_not_the_library_is_refused_with_a_reason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/libqrw418-trend.so")
                                 << QStringLiteral("not found");
        QTest::newRow("another library")
            << QDir(QLibraryInfo::path(QLibraryInfo::LibrariesPath))
                   .filePath(QStringLiteral("libQt6Core.so.6"))
            << QStringLiteral("no trend window of this program's version");
    }
    void what_is_not_the_library_is_refused_with_a_reason()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const TrendLibrary library = load_trend_library({file});
        QVERIFY(!library.entry);
        QVERIFY2(library.error.contains(reason), qPrintable(library.error));
    }

    // Without its library the trend does not open: the operator is told
    // where it was looked for, the main window goes on, and a later opening
    // tries again.
    void a_missing_library_is_told_and_tried_again()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        StatusTools& tools = w.status_tools();
        const QString missing = QStringLiteral("/nonexistent/qrw418/libqrw418-trend.so");
        tools.trend_library_files = {missing};

        tools.trend_action()->trigger();
        QVERIFY(!tools.trend_window());
        QCOMPARE(rig.messages.count(), 1);
        QCOMPARE(rig.messages.last().icon, Icon::Warning);
        QVERIFY2(rig.messages.last().text.contains(missing), qPrintable(rig.messages.last().text));

        tools.trend_library_files = {QStringLiteral(QRW_TREND_LIBRARY)};
        tools.trend_action()->trigger();
        QVERIFY(tools.trend_window());
        QTRY_VERIFY(tools.trend_window()->isVisible());
        QCOMPARE(rig.messages.count(), 1);
    }
};

QTEST_MAIN(TrendLibraryTest)
#include "tst_trend_library.moc"
