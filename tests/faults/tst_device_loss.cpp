// The device behind the open port vanishing (the far side of its
// pseudo-terminal closes) in the middle of the tool's work: under the port
// itself, in a poll read, in the configuration read-back and in the
// calibration sequence. The tool neither crashes nor hangs, tells the
// operator only what each part tells of a port that cannot be reached, and
// carries on once the device is back under a new path.

#include "link/frames.h"
#include "tests/fixtures/expected_texts.h"
#include "tests/fixtures/window_rig.h"
#include "ui/lamp.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace std::chrono_literals;
using namespace qrw;
using namespace qrw::test;
using sim::Fault;
using sim::FaultScope;
using sim::VirtualModule;

namespace {

constexpr int sequence_timeout = 15000; // ms; a write sequence takes about 4 s

const Message no_reply_question{QStringLiteral("      通讯不能正常连接！           \r\n"),
                                QStringLiteral("通讯失败"), Icon::Warning, Buttons::RetryCancel};
const Message read_back_done{QStringLiteral("     读配置完成！     \r\n"), QStringLiteral("完成"),
                             Icon::None, Buttons::Ok};

// Brings the vanished module back under its new path and tells the window's
// port about it, as the platform's naming of devices would.
void bring_back(MainWindow& w, VirtualModule& vm, int com)
{
    PortMap map = w.com1().port_map();
    map.set_device(com, vm.reopen());
    w.com1().set_port_map(map);
}

// Closes the module's device `delay` after the next frame the link sends,
// from inside that exchange's wait; records whether an exchange was indeed
// waiting then.
class VanishAfterNextFrame : public QObject {
public:
    VanishAfterNextFrame(MainWindow& w, VirtualModule& vm, std::chrono::milliseconds delay)
    {
        connect(&w.link(), &ModuleLink::frame_sent, this, [this, &w, &vm, delay] {
            if (armed_) {
                armed_ = false;
                QTimer::singleShot(delay, this, [this, &w, &vm] {
                    in_exchange = w.link().exchange_in_progress();
                    vm.close_device();
                    done = true;
                });
            }
        });
    }
    bool done = false;
    bool in_exchange = false;

private:
    bool armed_ = true;
};

// With the poll running after a loss: its ticks fail in silence (both lamps
// white, no message) while the device is away, and it shows values again
// once the device is back.
void verify_poll_recovers(WindowRig& rig, MainWindow& w, VirtualModule& vm)
{
    const auto failed = w.poll().statistics().ticks_failed;
    QTRY_VERIFY_WITH_TIMEOUT(w.poll().statistics().ticks_failed >= failed + 2, 10000);
    QVERIFY(lamps_white(w));
    const auto messages = rig.messages.count();

    vm.clear_faults();
    vm.set_register(0, 150);
    bring_back(w, vm, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.controls().Mains_ULN_label(16)->text(), QStringLiteral("15.0V"),
                              10000);
    QVERIFY(w.com1().is_open());
    QCOMPARE(rig.messages.count(), messages);
}

} // namespace

class DeviceLossTest : public QObject {
    Q_OBJECT

private slots:
    // With no exchange under way the port itself notices the loss: it closes
    // (so that the next open tries the device afresh) instead of staying open
    // on a device that fails every read.
    void the_port_closes_when_its_device_vanishes()
    {
        VirtualModule vm;
        PortMap map;
        map.set_device(2, vm.device_path());
        Com1 port(map);
        QSignalSpy lost(&port, &Com1::device_lost);
        QCOMPARE(port.set_comm_port(2), ComError::None);
        QCOMPARE(port.open(), ComError::None);

        vm.close_device();
        QVERIFY(lost.wait(5000));
        QVERIFY(!port.is_open());
        QCOMPARE(port.bytes_waiting(), qsizetype(-1));
        QCOMPARE(port.output(QByteArray(8, '\0')), ComError::PortNotOpen);
        QVERIFY(port.open() != ComError::None);
        QCOMPARE(lost.count(), 1);

        // Back under a new path, the same port number opens again and works.
        map.set_device(2, vm.reopen());
        port.set_port_map(map);
        QCOMPARE(port.open(), ComError::None);
        QCOMPARE(port.output(frame::with_crc(QByteArray("\x01\x03\x00\x00\x00\x01", 6))),
                 ComError::None);
        QTRY_COMPARE_WITH_TIMEOUT(port.bytes_waiting(), qsizetype(7), 5000);
        QCOMPARE(lost.count(), 1);
    }

    void a_poll_read_loses_its_device()
    {
        WindowRig rig;
        rig.link_timings = {}; // the device goes well inside the read's 400 ms
        auto& vm = rig.add_module(1);
        MainWindow& w = rig.start();
        QVERIFY(poll_running(w));
        QTRY_VERIFY_WITH_TIMEOUT(w.poll().statistics().ticks_completed >= 1, 10000);
        const QString shown_voltage = w.controls().Mains_ULN_label(0)->text();
        QCOMPARE(shown_voltage, QStringLiteral("24.15"));

        // No reply, so that the next read is still waiting when the device goes.
        vm.inject(Fault::silence(), FaultScope::every_request);
        QSignalSpy lost(&w.com1(), &Com1::device_lost);
        VanishAfterNextFrame vanish(w, vm, 100ms);
        QTRY_VERIFY_WITH_TIMEOUT(vanish.done, 10000);
        QVERIFY(vanish.in_exchange);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);

        // Tick after tick fails in silence; what was shown stays.
        verify_poll_recovers(rig, w, vm);
        QVERIFY(rig.messages.empty());
        QCOMPARE(lost.count(), 1);
        QVERIFY(poll_running(w));
    }

    void the_read_back_loses_its_device_data()
    {
        QTest::addColumn<bool>("comes_back");
        QTest::newRow("back before Retry") << true;
        QTest::newRow("still away, Cancel") << false;
    }
    void the_read_back_loses_its_device()
    {
        QFETCH(bool, comes_back);
        // A start-up that opened no port (another program held it then), so
        // that choosing the port runs the read-back.
        WindowRig rig;
        // The read-back's own 500 ms wait, which the delayed reply would meet.
        rig.calibration_timings.read_back = CalibrationTimings::read_back_wait;
        auto& vm = rig.add_held_module(3);
        MainWindow& w = rig.start();
        rig.holders.clear();
        QVERIFY(!w.ports().Port_Ready);
        w.Cal_Coef = 0;

        // The device goes while the first exchange waits for its reply, which
        // would have come in time but is lost with the device.
        vm.inject(Fault::delay(300ms));
        QTimer watch;
        bool vanished_in_exchange = false;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (vm.received_count() >= 1) {
                watch.stop();
                vanished_in_exchange = w.link().exchange_in_progress();
                vm.close_device();
            }
        });
        watch.start(5);

        bool enabled_at_question = true;
        bool port_open_at_question = true;
        rig.messages.on_ask([&](const Message& m) {
            if (m != no_reply_question)
                return;
            enabled_at_question = w.isEnabled();
            port_open_at_question = w.com1().is_open();
            if (comes_back)
                bring_back(w, vm, 3);
        });
        if (comes_back)
            rig.messages.answer(Answer::Retry);

        QVERIFY(choose_port(w, 3));

        QVERIFY(vanished_in_exchange);
        QVERIFY(!enabled_at_question);
        QVERIFY(!port_open_at_question);
        const QString request = QStringLiteral("01 03 00 15 00 14 54 01");
        if (comes_back) {
            QCOMPARE(rig.messages.messages(), QList<Message>({no_reply_question, read_back_done}));
            // The one before the loss and the one after Retry.
            QCOMPARE(hex_frames(vm), QStringList({request, request}));
            QCOMPARE(w.Cal_Coef, std::int16_t(1000));
        } else {
            QCOMPARE(rig.messages.messages(), QList<Message>{no_reply_question});
            QCOMPARE(hex_frames(vm), QStringList{request});
            QCOMPARE(w.Cal_Coef, std::int16_t(0));
        }
        QVERIFY(w.isEnabled());
        QVERIFY(poll_running(w));
        QVERIFY(w.PCTime_Timer.isActive());

        if (comes_back) {
            QTRY_VERIFY_WITH_TIMEOUT(w.poll().statistics().ticks_completed >= 1, 10000);
            QCOMPARE(w.controls().Mains_ULN_label(0)->text(), QStringLiteral("24.15"));
        } else {
            // The poll fails in silence until the device is back.
            const qsizetype shown = rig.messages.count();
            QTRY_VERIFY_WITH_TIMEOUT(w.poll().statistics().ticks_failed >= 2, 10000);
            QCOMPARE(rig.messages.count(), shown);
            QVERIFY(lamps_white(w));
            bring_back(w, vm, 3);
            QTRY_COMPARE_WITH_TIMEOUT(w.controls().Mains_ULN_label(0)->text(),
                                      QStringLiteral("24.15"), 10000);
        }
    }

    // Between two steps: every tick of the step timer says that the port
    // cannot be opened, and the step goes on once it can.
    void the_calibration_holds_its_step_until_the_device_is_back_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese") << false;
        QTest::newRow("English") << true;
    }
    void the_calibration_holds_its_step_until_the_device_is_back()
    {
        QFETCH(bool, english);
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        if (english)
            choose_english(w);
        vm.clear_received();

        w.controls().Txt_Update(0)->setText(QStringLiteral("24"));
        w.calibration().Cmd_Set_Click(0);
        QTRY_COMPARE_WITH_TIMEOUT(w.calibration().Write_Step, std::uint8_t(1), sequence_timeout);
        vm.close_device();
        QTRY_VERIFY_WITH_TIMEOUT(!w.com1().is_open(), 5000);

        QTRY_VERIFY_WITH_TIMEOUT(rig.messages.count() >= 2, sequence_timeout);
        QCOMPARE(w.calibration().Write_Step, std::uint8_t(1));
        QVERIFY(!w.isEnabled());
        QVERIFY(w.calibration().Timer1.isActive());
        QVERIFY(!w.Sample_Timer.isActive());

        bring_back(w, vm, 1);
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(frames_of_function(vm, {9, 10}), calibration_sequence_994);
        QCOMPARE(vm.register_value(VirtualModule::coefficient_register), std::uint16_t(994));
        const Message expected = english ? open_failure_english : open_failure_chinese;
        for (const Message& m : rig.messages.messages())
            QCOMPARE(m, expected);
        QVERIFY(poll_running(w));
    }

    // In the middle of a step's exchange: the command asks its Retry/Cancel
    // question, the block write ends the sequence without a word. Either way
    // the sequence ends with the window usable and the poll running.
    void a_calibration_step_loses_its_device_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<Message>>("messages");
        QTest::newRow("command of step 1") << 1 << QList<Message>{com_error_question};
        QTest::newRow("block write of step 2") << 2 << QList<Message>{};
    }
    void a_calibration_step_loses_its_device()
    {
        QFETCH(int, step);
        QFETCH(QList<Message>, messages);
        WindowRig rig;
        rig.link_timings = {}; // the device goes well inside the step's wait
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        vm.clear_received();
        bool port_open_at_question = true;
        rig.messages.on_ask([&](const Message&) { port_open_at_question = w.com1().is_open(); });

        w.controls().Txt_Update(0)->setText(QStringLiteral("24"));
        w.calibration().Cmd_Set_Click(0);
        QTRY_COMPARE_WITH_TIMEOUT(int(w.calibration().Write_Step), step, sequence_timeout);
        vm.inject(Fault::silence(), FaultScope::every_request);
        VanishAfterNextFrame vanish(w, vm, 100ms);

        QTRY_VERIFY_WITH_TIMEOUT(vanish.done, sequence_timeout);
        QVERIFY(vanish.in_exchange);
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(rig.messages.messages(), messages);
        if (!messages.isEmpty())
            QVERIFY(!port_open_at_question);
        QCOMPARE(frames_of_function(vm, {9, 10}), calibration_sequence_994.first(step + 1));
        QCOMPARE(vm.register_value(VirtualModule::coefficient_register), std::uint16_t(1000));
        QVERIFY(poll_running(w));

        verify_poll_recovers(rig, w, vm);
    }

    // An adapter unplugged while a step's command waits for its reply and
    // plugged in again under the same path (the port map names it through a
    // link, as stable adapter names are): Retry reaches it, and the sequence
    // completes instead of leaving the module between "open configuration"
    // and "store".
    void retry_reaches_an_adapter_plugged_in_again()
    {
        WindowRig rig;
        rig.link_timings = {}; // the device goes well inside the command's 400 ms
        auto& vm = rig.add_module(1);
        QTemporaryDir dir;
        const QString adapter = dir.filePath(QStringLiteral("usb-adapter-if00-port0"));
        QVERIFY(QFile::link(vm.device_path(), adapter));
        rig.map.set_device(1, adapter);
        MainWindow& w = rig.start();
        w.Sample_Timer.stop();
        w.poll().Sample_Timer_Timer();
        vm.clear_received();

        bool port_open_at_question = true;
        rig.messages.on_ask([&](const Message&) {
            port_open_at_question = w.com1().is_open();
            vm.clear_faults();
            QVERIFY(QFile::remove(adapter));
            QVERIFY(QFile::link(vm.reopen(), adapter));
        });
        rig.messages.answer(Answer::Retry);

        w.controls().Txt_Update(0)->setText(QStringLiteral("24"));
        w.calibration().Cmd_Set_Click(0);
        QTRY_COMPARE_WITH_TIMEOUT(int(w.calibration().Write_Step), 1, sequence_timeout);
        vm.inject(Fault::silence(), FaultScope::every_request);
        VanishAfterNextFrame vanish(w, vm, 100ms);

        QTRY_VERIFY_WITH_TIMEOUT(vanish.done, sequence_timeout);
        QVERIFY(vanish.in_exchange);
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(rig.messages.messages(), QList<Message>{com_error_question});
        QVERIFY(!port_open_at_question);
        QStringList expected = calibration_sequence_994;
        expected.insert(1, expected[1]); // step 1 once more after Retry
        QCOMPARE(frames_of_function(vm, {9, 10}), expected);
        QCOMPARE(vm.register_value(VirtualModule::coefficient_register), std::uint16_t(994));
        QVERIFY(poll_running(w));
    }
};

QTEST_MAIN(DeviceLossTest)
#include "tst_device_loss.moc"
