// The COM-number-to-device map: the Linux naming and the environment's map.

#include "link/port_map.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using qrw::PortMap;

// PortMapTest checks PortMap on its own, with no window. Each slot builds a map from a device
// list, a text, a folder of links or the environment. It then reads numbers back through
// device(n), where an empty QString marks a COM number with no device.
class PortMapTest : public QObject {
    Q_OBJECT
private slots:
    void linux_naming_orders_uarts_then_usb_naturally()
    {
        // The list is shuffled on purpose and holds names the naming leaves out: /dev/pts/3 and
        // /dev/ttyXYZ are absent from the expected order. Within a kind, suffixes compare as
        // numbers, so ttyS2 comes before ttyS10 and ttyUSB2 before ttyUSB10.
        const PortMap map = PortMap::from_devices(
            {"/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyS1", "/dev/pts/3", "/dev/ttyUSB2",
             "/dev/ttyS0", "/dev/ttyAMA0", "/dev/ttyS10", "/dev/ttyS2", "/dev/ttyXYZ"});
        const QStringList expected = {"/dev/ttyAMA0", "/dev/ttyS0",   "/dev/ttyS1",
                                      "/dev/ttyS2",   "/dev/ttyS10",  "/dev/ttyACM0",
                                      "/dev/ttyUSB2", "/dev/ttyUSB10"};
        // Every number up to 16 is read, so COM9 to COM16, which the eight kept devices do not
        // reach, are also checked to be empty.
        for (int n = 1; n <= 16; ++n)
            QCOMPARE(map.device(n), n <= expected.size() ? expected[n - 1] : QString());
    }

    void linux_naming_stops_at_com16()
    {
        QStringList many;
        for (int i = 0; i < 20; ++i)
            many << QStringLiteral("/dev/ttyUSB%1").arg(i);
        // Twenty devices, ttyUSB0 to ttyUSB19: only the first sixteen get numbers. Numbers 0 and
        // 17 lie outside COM1..COM16 and read as empty.
        const PortMap map = PortMap::from_devices(many);
        QCOMPARE(map.device(16), QStringLiteral("/dev/ttyUSB15"));
        QCOMPARE(map.device(17), QString());
        QCOMPARE(map.device(0), QString());
    }

    void environment_map_data()
    {
        // Each row holds the text to parse, the sixteen expected devices, and how many warnings
        // the parser writes to its stream.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("devices"); // COM1..COM16
        QTest::addColumn<int>("warnings");
        // none holds sixteen empty strings; with() fills the 1-based numbers it is given, so {3,
        // "/dev/pts/4"} sets d[2].
        QStringList none(16);
        auto with = [&](std::initializer_list<std::pair<int, QString>> entries) {
            QStringList d = none;
            for (const auto& [n, dev] : entries)
                d[n - 1] = dev;
            return d;
        };
        QTest::newRow("two") << "COM3=/dev/pts/4;COM5=/dev/ttyUSB0"
                             << with({{3, "/dev/pts/4"}, {5, "/dev/ttyUSB0"}}) << 0;
        QTest::newRow("blanks and lower case")
            << " com12 = /dev/pts/7 ; " << with({{12, "/dev/pts/7"}}) << 0;
        // Five warnings, one for each entry dropped: COM0 and COM17 are out of range, junk has no
        // '=', COM2= has no device, and =x has no name. Only COM4 survives.
        QTest::newRow("malformed entries skipped")
            << "COM0=/dev/a;COM17=/dev/b;junk;COM2=;=x;COM4=/dev/pts/1" << with({{4, "/dev/pts/1"}})
            << 5;
        // The device is trimmed at its ends but keeps its inner blank. COM123 and "COM 7" each
        // give one warning, two in all.
        QTest::newRow("blanks inside a device kept; three digits or a blank after COM skipped")
            << "COM6= /dev/my port ;COM123=/dev/c;COM 7=/dev/d" << with({{6, "/dev/my port"}}) << 2;
        // A repeated number takes the later device and counts no warning.
        QTest::newRow("later entry wins")
            << "COM1=/dev/a;COM1=/dev/b" << with({{1, "/dev/b"}}) << 0;
    }
    void environment_map()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, devices);
        QFETCH(int, warnings);
        QString err;
        QTextStream stream(&err);
        const PortMap map = PortMap::from_text(text, &stream);
        for (int n = 1; n <= 16; ++n)
            QCOMPARE(map.device(n), devices[n - 1]);
        // Warnings are counted as newline characters, so each warning must end in exactly one line
        // break.
        QCOMPARE(err.count(QLatin1Char('\n')), warnings);
    }

    // Adapters named through their stable links keep their numbers in the
    // map of later devices, and new devices take the lowest free numbers.
    void stable_names_and_later_devices()
    {
        QTemporaryDir dir;
        const QString by_id = dir.filePath(QStringLiteral("by-id"));
        QVERIFY(QDir().mkpath(by_id));
        // Links to real files stand in for the devices they lead to.
        const QString usb0 = dir.filePath(QStringLiteral("ttyUSB0"));
        const QString usb1 = dir.filePath(QStringLiteral("ttyUSB1"));
        for (const QString& device : {usb0, usb1}) {
            QFile file(device);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString adapter_a = by_id + QStringLiteral("/usb-Maker_A-if00-port0");
        // Adapter A's stable link leads to the second file, usb1.
        QVERIFY(QFile::link(usb1, adapter_a));
        // A link whose target does not exist must not show up among the stable names.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("absent")),
                            by_id + QStringLiteral("/usb-dangling")));

        // stable_names_in maps each existing target to the link that names it; the dangling link
        // is left out, leaving one pair.
        const QHash<QString, QString> names = PortMap::stable_names_in(by_id);
        QCOMPARE(names, (QHash<QString, QString>{{usb1, adapter_a}}));
        // usb1 is listed under its stable name, adapter_a. The expected order puts usb0 at COM2
        // before adapter_a at COM3.
        const PortMap start = PortMap::from_devices({"/dev/ttyS0", usb1, usb0}, names);
        QCOMPARE(start.device(1), QStringLiteral("/dev/ttyS0"));
        QCOMPARE(start.device(2), usb0);
        QCOMPARE(start.device(3), adapter_a);

        // Adapter A comes back as ttyUSB0 (its link follows), the old
        // ttyUSB0 is gone, and two new adapters appear.
        const PortMap later = PortMap::from_devices({"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB7"},
                                                    {{"/dev/ttyUSB7", adapter_a}});
        // Numbers from start are kept, usb0's included, even though later does not list it.
        // ttyUSB7 resolves to adapter_a, which already holds COM3. The only new device, ttyACM0,
        // takes COM4, the lowest free number.
        const PortMap merged = start.merged_with(later);
        const QStringList expected = {"/dev/ttyS0", usb0, adapter_a, "/dev/ttyACM0"};
        for (int n = 1; n <= 16; ++n)
            QCOMPARE(merged.device(n), n <= expected.size() ? expected[n - 1] : QString());
    }

    void environment_variable_replaces_the_system_map()
    {
        // The variable is removed right after the read so that no other test sees it.
        qputenv("QRW418_PORTS", "COM9=/dev/pts/99");
        const PortMap map = PortMap::from_environment();
        qunsetenv("QRW418_PORTS");
        QCOMPARE(map.device(9), QStringLiteral("/dev/pts/99"));
        // COM1 stays empty: the variable's map takes the place of the system's devices and nothing
        // is added to it.
        QCOMPARE(map.device(1), QString());
    }
};

// No widgets are needed, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(PortMapTest)
#include "tst_port_map.moc"
