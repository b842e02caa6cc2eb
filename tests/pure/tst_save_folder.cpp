// The folder the save dialogs open in, with the user's folders as the
// environment names them: HOME, and the documents folder from the user's
// folders file under XDG_CONFIG_HOME.

#include "common/save_folder.h"
#include "tests/fixtures/environment_setting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace qrw;
using qrw::test::EnvironmentSetting;

class SaveFolderTest : public QObject {
    Q_OBJECT
private slots:
    // HOME and the user's folders file are given as paths under a temporary
    // folder ("-" leaves HOME unset); `folders` are made there first; the
    // current directory is <temporary>/work.
    void the_first_folder_that_exists_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QByteArray>("user_dirs");
        QTest::addColumn<QString>("expected");
        // Home's Documents folder is the first choice when the folders file names none.
        QTest::newRow("documents")
            << "home" << QStringList{"home", "home/Documents"} << QByteArray() << "home/Documents";
        QTest::newRow("no documents folder: home")
            << "home" << QStringList{"home"} << QByteArray() << "home";
        // A documents folder named in the folders file, with $HOME expanded, wins over
        // home/Documents.
        QTest::newRow("documents named in the user's folders file")
            << "home" << QStringList{"home", "home/Documents", "home/Papers"}
            << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n") << "home/Papers";
        // If the named folder is missing, the choice falls back to home itself, not to
        // home/Documents, even though that folder exists.
        QTest::newRow("the file names a folder that is not there: home")
            << "home" << QStringList{"home", "home/Documents"}
            << QByteArray("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n") << "home";
        // "gone" is never created, so HOME names a missing folder.
        QTest::newRow("no home folder: current directory")
            << "gone" << QStringList{} << QByteArray() << "work";
        QTest::newRow("HOME unset: current directory")
            << "-" << QStringList{} << QByteArray() << "work";
        // "/" is passed as it is, and a root home is refused in favour of the current directory.
        QTest::newRow("home is the root: current directory")
            << "/" << QStringList{} << QByteArray() << "work";
    }
    void the_first_folder_that_exists()
    {
        QFETCH(QString, home);
        QFETCH(QStringList, folders);
        QFETCH(QByteArray, user_dirs);
        QFETCH(QString, expected);

        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        // The canonical path keeps the comparison free of any symbolic links in the temporary
        // folder's path.
        const QDir top(QDir(temporary.path()).canonicalPath());
        // work and config are always made: work becomes the current directory, and config holds
        // the folders file.
        for (const QString& folder : folders + QStringList{"work", "config"})
            QVERIFY(top.mkpath(folder));
        if (!user_dirs.isEmpty()) {
            // The file goes where XDG_CONFIG_HOME, set below, points.
            QFile file(top.filePath(QStringLiteral("config/user-dirs.dirs")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(user_dirs);
        }
        // "-" means unset, "/" is used literally, and any other value is a path under the
        // temporary folder.
        const std::optional<QString> home_value = home == u'-' ? std::nullopt
                                                  : home == u'/'
                                                      ? std::optional<QString>(home)
                                                      : std::optional<QString>(top.filePath(home));
        EnvironmentSetting home_setting("HOME", home_value);
        EnvironmentSetting config("XDG_CONFIG_HOME", top.filePath(QStringLiteral("config")));
        const QString current = QDir::currentPath();
        // The current directory is switched only around the call and restored before QCOMPARE,
        // whose failure returns from the test early.
        QVERIFY(QDir::setCurrent(top.filePath(QStringLiteral("work"))));
        const QString folder = default_save_folder();
        QDir::setCurrent(current);
        QCOMPARE(folder, top.filePath(expected));
    }
};

QTEST_MAIN(SaveFolderTest)
#include "tst_save_folder.moc"
