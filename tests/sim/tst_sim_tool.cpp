// The qrw418-sim tool: device path on stdout, the symbolic link, a clean stop.

#include "line.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace line_test;

class TestSimTool : public QObject {
    Q_OBJECT

private slots:
    void serves_on_link_until_terminated()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("com5"));
        QProcess tool;
        // QRW418_SIM is the tool's path, given at build time; the tool is started with slave
        // address 5 and the link path.
        tool.start(QStringLiteral(QRW418_SIM), {"--address", "5", "--link", link});
        QVERIFY(tool.waitForStarted());
        // The device path is the tool's first line of output, so waiting for it means the link
        // already exists.
        QTRY_VERIFY(tool.canReadLine());
        const QString device = QString::fromLocal8Bit(tool.readLine()).trimmed();
        QVERIFY(device.startsWith(QStringLiteral("/dev/pts/")));
        QCOMPARE(QFile::symLinkTarget(link), device);

        {
            // The block closes the line before the tool is stopped.
            Line line(link);
            QVERIFY(line.is_open());
            // A function 3 read of register 27 from address 5 must come back as the standard reply
            // carrying 1000.
            line.send(read_request(5, 27, 1));
            // QTRY_COMPARE keeps reading until the whole frame has arrived; hex text makes any
            // difference readable.
            QTRY_COMPARE(line.received().toHex(' '), read_reply(5, {1000}).toHex(' '));
        }

        // SIGTERM must end the tool with exit code 0 and the link removed.
        tool.terminate(); // SIGTERM
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void refuses_to_replace_a_file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("com5"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();

        QProcess tool;
        // An existing regular file at the link path must make the tool fail without printing a
        // device and leave the file's contents as they were.
        tool.start(QStringLiteral(QRW418_SIM), {"--link", path});
        QVERIFY(tool.waitForFinished());
        QVERIFY(tool.exitCode() != 0);
        QVERIFY(tool.readAllStandardOutput().isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(TestSimTool)
#include "tst_sim_tool.moc"
