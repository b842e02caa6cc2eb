// The port list brought up to date each time it opens: adapters named
// through links (as stable adapter names are) that go, come back or appear
// behind a link join and leave the list; the chosen and open port stays as
// it is; a port that newly fails says why once; devices the system reports
// later join the map under free numbers.

#include "tests/fixtures/window_rig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qrw;
using namespace qrw::test;
using sim::VirtualModule;

namespace {

QStringList entries(MainWindow& w)
{
    QStringList out;
    for (int i = 0; i < w.ui().COM_Combo->count(); ++i)
        out << w.ui().COM_Combo->itemText(i);
    return out;
}

// The operator opens the drop-down list and closes it again.
void open_list(MainWindow& w)
{
    w.ui().COM_Combo->showPopup();
    w.ui().COM_Combo->hidePopup();
}

bool relink(const QString& target, const QString& link)
{
    QFile::remove(link);
    return QFile::link(target, link);
}

} // namespace

class PortListRefreshTest : public QObject {
    Q_OBJECT

private slots:
    void the_list_follows_devices_that_come_and_go()
    {
        WindowRig rig;
        auto& opened = rig.add_module(4); // the port the start-up opens
        VirtualModule adapter2;
        VirtualModule adapter6;
        QTemporaryDir dir;
        const QString link2 = dir.filePath(QStringLiteral("usb-adapter-2"));
        const QString link6 = dir.filePath(QStringLiteral("usb-adapter-6"));
        QVERIFY(relink(adapter2.device_path(), link2));
        QVERIFY(relink(dir.filePath(QStringLiteral("absent")), link6));
        rig.map.set_device(2, link2);
        rig.map.set_device(6, link6);
        MainWindow& w = rig.start();
        QStringList said;
        w.ports().set_failure_sink([&](const QString& line) { said << line; });
        QCOMPARE(entries(w), QStringList({"COM2", "COM4"}));
        QCOMPARE(w.ui().COM_Combo->currentText(), QStringLiteral("COM4"));
        const int opens = w.com1().open_count();

        // Adapter 2 unplugged; another appears behind the link of COM6.
        adapter2.close_device();
        QVERIFY(relink(adapter6.device_path(), link6));
        open_list(w);
        QCOMPARE(entries(w), QStringList({"COM4", "COM6"}));
        QCOMPARE(w.ui().COM_Combo->currentText(), QStringLiteral("COM4"));
        QCOMPARE(said,
                 QStringList{QStringLiteral("COM2 (%1): no such file or directory").arg(link2)});
        QVERIFY(w.com1().is_open());
        QCOMPARE(w.com1().open_count(), opens);
        QVERIFY(poll_running(w));

        // Adapter 2 back behind its link, and the chosen port's device gone:
        // the chosen entry stays, and nothing is said twice.
        QVERIFY(relink(adapter2.reopen(), link2));
        opened.close_device();
        QTRY_VERIFY_WITH_TIMEOUT(!w.com1().is_open(), 5000);
        open_list(w);
        open_list(w);
        QCOMPARE(entries(w), QStringList({"COM2", "COM4", "COM6"}));
        QCOMPARE(w.ui().COM_Combo->currentText(), QStringLiteral("COM4"));
        QCOMPARE(said.size(), 1);

        // A device the system reports later takes the lowest free number.
        VirtualModule later;
        w.ports().set_port_source([&] {
            PortMap system;
            system.set_device(1, later.device_path());
            return system;
        });
        open_list(w);
        QCOMPARE(entries(w), QStringList({"COM1", "COM2", "COM4", "COM6"}));
        QCOMPARE(w.com1().port_map().device(1), later.device_path());

        // The adapter that appeared behind COM6 serves when chosen.
        QVERIFY(choose_port(w, 6));
        QVERIFY(poll_running(w));
        QTRY_COMPARE_WITH_TIMEOUT(w.controls().Mains_ULN_label(0)->text(), QStringLiteral("24.15"),
                                  10000);
        QVERIFY(rig.messages.empty());
    }
};

QTEST_MAIN(PortListRefreshTest)
#include "tst_port_list_refresh.moc"
