// The input-voltage calibration on a real main window against a virtual
// module: the computed coefficient, its four-step write sequence and how each
// step's failure ends it, the coefficient the tool keeps, the entry rules of
// the calibration box, and the write-configuration command.

#include "tests/fixtures/expected_texts.h"
#include "tests/fixtures/window_rig.h"
#include "ui/deliver_dialog.h"

#include <QElapsedTimer>
#include <QTest>

using namespace qrw;
using namespace qrw::test;
using sim::Fault;
using sim::FaultScope;

Q_DECLARE_METATYPE(qrw::Message)

namespace {

const Message write_confirmation{
    QStringLiteral("  请谨慎操作！\r\r  非专业人员请不要随意设置！\r\r  确信要写入吗？"),
    QStringLiteral("警告"), Icon::None, Buttons::OkCancel};

constexpr int sequence_timeout = 15000; // ms; the sequence itself takes about 4 s at most

// The frames of the write sequence (functions 9 and 10) the module received.
QStringList sequence_frames(const sim::VirtualModule& vm)
{
    return frames_of_function(vm, {9, 10});
}

qsizetype poll_frames(const sim::VirtualModule& vm)
{
    return frames_of_function(vm, {3}).size();
}

void press_set(MainWindow& w, const QString& entered)
{
    w.controls().Txt_Update(0)->setText(entered);
    w.calibration().Cmd_Set_Click(0);
}

} // namespace

class CalibrationSequenceTest : public QObject {
    Q_OBJECT
private slots:
    void set_writes_the_new_coefficient_in_four_steps()
    {
        WindowRig rig;
        rig.use_real_timings();
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        QCOMPARE(w.controls().Mains_ULN_label(0)->text(), QStringLiteral("24.15"));
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));
        vm.clear_received();

        QElapsedTimer clock;
        QList<qint64> sent_at;
        QList<bool> enabled_at;
        connect(&w.link(), &ModuleLink::frame_sent, this, [&](const QByteArray& frame) {
            if (frame.at(1) == 9 || frame.at(1) == 10) {
                sent_at << clock.elapsed();
                enabled_at << w.isEnabled();
            }
        });
        clock.start();
        press_set(w, QStringLiteral("24"));
        QVERIFY(!w.isEnabled());
        QVERIFY(!w.Sample_Timer.isActive());
        QVERIFY(w.calibration().Timer1.isActive());
        QCOMPARE(w.calibration().Timer1.interval(), 1000);

        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(sequence_frames(vm), calibration_sequence_994);
        QCOMPARE(vm.register_value(27), 994);
        QCOMPARE(enabled_at, (QList<bool>{false, false, false, false}));
        // A step a second: the first three on the ticks of the timer started
        // at Set, the last one a tick after the block write's reply. Each is
        // timed against the tick it is due at, not against the step before:
        // a tick that a stalled machine delays does not shorten the next
        // gap then. The step timer may tick up to 5% early, tick after tick;
        // a skipped tick would make a step about 1000 ms late.
        QCOMPARE(sent_at.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const int ticks = i < 3 ? i + 1 : 1;
            const qint64 due = i < 3 ? 1000 * ticks : sent_at[2] + 1000;
            const qint64 late = sent_at[i] - due;
            QVERIFY2(late >= -50 * ticks && late <= 600,
                     qPrintable(QStringLiteral("step %1: %2 ms late").arg(i).arg(late)));
        }
        QVERIFY(poll_running(w));
        QVERIFY(rig.messages.empty());

        // The next poll brings the module's new coefficient and reading.
        QTRY_COMPARE(w.Cal_Coef, std::int16_t(994));
        QTRY_VERIFY(qAbs(w.controls().Mains_ULN_label(0)->text().toDouble() - 24.0) < 0.0101);
    }

    void cal_coef_holds_what_the_module_reported()
    {
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        // From here on the poll sends nothing: no tick can bring a new
        // coefficient, while the sequence still goes to address 0.
        w.ui().Soft_ADDR_TextBox->setText(QStringLiteral("300"));

        press_set(w, QStringLiteral("0")); // the coefficient 0: rejected
        QVERIFY(calibration_idle(w));
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));

        // Computed from the module's 1000, not from the rejected 0.
        press_set(w, QStringLiteral("24"));
        QVERIFY(!w.isEnabled());
        QCOMPARE(w.Cfg_Data[12], 0xE2);
        QCOMPARE(w.Cfg_Data[13], 0x03);
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(vm.register_value(27), 994);
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));

        // 24.15 V is still shown, and it came with the coefficient 1000: a
        // second Set computes 994 again, not 988 from the written value.
        vm.clear_received();
        press_set(w, QStringLiteral("24"));
        QCOMPARE(w.Cfg_Data[12], 0xE2);
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(sequence_frames(vm), calibration_sequence_994);
        QVERIFY(rig.messages.empty());
    }

    // The module was calibrated to 994 since the last tick. A Set handled
    // inside one of the next tick's waits must not pair the new reading with
    // the old coefficient (and so write 1000 back): it starts nothing, and a
    // second press after the tick computes from a consistent pair.
    void set_inside_a_poll_wait_starts_nothing_data()
    {
        QTest::addColumn<int>("read_start");
        QTest::newRow("voltage read") << 0;
        QTest::newRow("coefficient read") << 21;
    }
    void set_inside_a_poll_wait_starts_nothing()
    {
        QFETCH(int, read_start);
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        vm.set_register(27, 994);
        vm.clear_received();
        w.controls().Txt_Update(0)->setText(QStringLiteral("24"));
        const int opens = w.com1().open_count();

        bool clicked_inside_wait = false;
        const auto conn =
            connect(&w.link(), &ModuleLink::frame_sent, this, [&](const QByteArray& frame) {
                if (frame.at(1) != 3 || frame.at(3) != char(read_start))
                    return;
                QMetaObject::invokeMethod(
                    this,
                    [&] {
                        clicked_inside_wait = w.link().exchange_in_progress();
                        w.controls().Cmd_Set(0)->click();
                    },
                    Qt::QueuedConnection);
            });
        w.poll().Sample_Timer_Timer();
        disconnect(conn);
        QVERIFY(clicked_inside_wait);
        QVERIFY(calibration_idle(w));
        QCOMPARE(w.com1().open_count(), opens);
        QCOMPARE(w.Cal_Coef, std::int16_t(994));
        QVERIFY(rig.messages.empty());
        QCOMPARE(hex_frames(vm).size(), 2); // the tick's two reads, nothing more

        // Pressed again once the tick is over: the module's 994 stays.
        w.Sample_Timer.stop();
        w.controls().Cmd_Set(0)->click();
        QCOMPARE(w.Cfg_Data[12], 0xE2);
        QCOMPARE(w.Cfg_Data[13], 0x03);
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(vm.register_value(27), 994);
    }

    void set_rejects_a_coefficient_it_cannot_use_data()
    {
        QTest::addColumn<bool>("poll_first");
        QTest::addColumn<int>("dc_register"); // -1: as the module measures it
        QTest::addColumn<QString>("entered");

        QTest::newRow("before the first poll") << false << -1 << "24";
        QTest::newRow("entered 0") << true << -1 << "0";
        QTest::newRow("exactly 700") << true << 2000 << "14";
        QTest::newRow("exactly 1400") << true << 2000 << "28";
    }
    void set_rejects_a_coefficient_it_cannot_use()
    {
        QFETCH(bool, poll_first);
        QFETCH(int, dc_register);
        QFETCH(QString, entered);

        WindowRig rig;
        auto& vm = rig.add_module(1);
        if (dc_register >= 0)
            vm.set_register(3, std::uint16_t(dc_register));
        MainWindow& w = rig.start();
        w.Sample_Timer.stop();
        if (poll_first)
            w.poll().Sample_Timer_Timer();
        else
            QCOMPARE(w.controls().Mains_ULN_label(0)->text(), QStringLiteral("0"));
        const std::int16_t before = w.Cal_Coef;
        vm.clear_received();

        press_set(w, entered);
        QVERIFY(calibration_idle(w));
        QVERIFY(poll_running(w));
        QCOMPARE(w.Cal_Coef, before);
        QVERIFY(rig.messages.empty());

        // The poll goes on; no step of the sequence ever goes out.
        QTRY_VERIFY(poll_frames(vm) >= 2);
        QCOMPARE(sequence_frames(vm), QStringList{});
        QTRY_COMPARE(w.Cal_Coef, std::int16_t(1000));
    }

    void cancel_at_the_first_question_ends_the_sequence()
    {
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        vm.inject(Fault::silence(), FaultScope::every_request);
        w.link().set_timings(quick_link_timings); // every exchange waits it out
        vm.clear_received();
        bool enabled_at_question = true;
        bool tick_during_question_did_nothing = false;
        rig.messages.on_ask([&](const Message&) {
            if (rig.messages.count() > 1)
                return;
            enabled_at_question = w.isEnabled();
            const auto sent = w.link().statistics().frames_sent;
            w.calibration().Timer1_Timer(); // a tick while the question is open
            tick_during_question_did_nothing = w.link().statistics().frames_sent == sent &&
                                               !w.isEnabled() && w.calibration().Timer1.isActive();
        });

        press_set(w, QStringLiteral("24")); // the question is answered Cancel
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(rig.messages.messages(), QList<Message>{com_error_question});
        QVERIFY(!enabled_at_question);
        QVERIFY(tick_during_question_did_nothing);
        QVERIFY(poll_running(w));

        // Once the poll has gone out again, still nothing but step 0.
        QTRY_VERIFY(poll_frames(vm) >= 1);
        QCOMPARE(sequence_frames(vm), calibration_sequence_994.first(1));
        QCOMPARE(rig.messages.count(), 1);
    }

    void an_unanswered_block_write_ends_the_sequence_silently()
    {
        WindowRig rig;
        rig.link_timings = {}; // the block write's own 1000 ms wait
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        vm.clear_received();

        QElapsedTimer since_block;
        connect(&w.link(), &ModuleLink::frame_sent, this, [&](const QByteArray& frame) {
            if (frame.at(1) == 10)
                since_block.start();
        });
        press_set(w, QStringLiteral("24"));
        QTRY_COMPARE_WITH_TIMEOUT(w.calibration().Write_Step, 2, sequence_timeout);
        vm.inject(Fault::silence(), FaultScope::every_request);

        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QVERIFY(since_block.isValid());
        const qint64 waited = since_block.elapsed();
        QVERIFY2(waited >= 950 && waited <= 1700, qPrintable(QString::number(waited)));
        QVERIFY(rig.messages.empty());
        QVERIFY(poll_running(w));

        // Step 3 never follows, not even after the poll has gone out again.
        QTRY_VERIFY(poll_frames(vm) >= 1);
        QCOMPARE(sequence_frames(vm), calibration_sequence_994.first(3));
    }

    void the_last_step_ends_the_sequence_either_way_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("unanswered, cancelled") << false;
    }
    void the_last_step_ends_the_sequence_either_way()
    {
        QFETCH(bool, answered);
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        vm.clear_received();

        press_set(w, QStringLiteral("24"));
        if (!answered) {
            QTRY_COMPARE_WITH_TIMEOUT(w.calibration().Write_Step, 3, sequence_timeout);
            vm.inject(Fault::silence(), FaultScope::every_request);
            w.link().set_timings(quick_link_timings);
        }
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(sequence_frames(vm), calibration_sequence_994);
        QCOMPARE(rig.messages.messages(),
                 answered ? QList<Message>{} : QList<Message>{com_error_question});
        QVERIFY(poll_running(w));
    }

    void a_lost_port_holds_the_step_until_it_is_back()
    {
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        vm.clear_received();

        press_set(w, QStringLiteral("24"));
        QTRY_COMPARE_WITH_TIMEOUT(w.calibration().Write_Step, 1, sequence_timeout);
        vm.close_device();
        // The vanished terminal's name may soon be another test's terminal:
        // COM1 names a device that stays absent until the module is back.
        PortMap map = w.com1().port_map();
        map.set_device(1, QStringLiteral("/dev/pts/absent"));
        w.com1().set_port_map(map);

        // Every tick tries to open the port and says that it cannot.
        QTRY_VERIFY_WITH_TIMEOUT(rig.messages.count() >= 2, sequence_timeout);
        QCOMPARE(w.calibration().Write_Step, 1);
        QVERIFY(!w.isEnabled());
        QVERIFY(w.calibration().Timer1.isActive());

        map.set_device(1, vm.reopen());
        w.com1().set_port_map(map);
        QTRY_VERIFY_WITH_TIMEOUT(calibration_idle(w), sequence_timeout);
        QCOMPARE(sequence_frames(vm), calibration_sequence_994);
        QCOMPARE(vm.register_value(27), 994);
        for (const Message& m : rig.messages.messages())
            QCOMPARE(m, open_failure_chinese);
        QVERIFY(poll_running(w));
    }

    void the_calibration_box_takes_a_voltage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("in_box");
        QTest::addColumn<QString>("after_leaving");

        QTest::newRow("minus and comma swallowed") << "-1,5"
                                                   << "15"
                                                   << "15";
        QTest::newRow("letters and blanks swallowed") << "2 4V"
                                                      << "24"
                                                      << "24";
        QTest::newRow("slash kept, cut on leaving") << "5/2"
                                                    << "5/2"
                                                    << "5";
        QTest::newRow("above 501") << "501.5"
                                   << "501.5"
                                   << "220";
        QTest::newRow("501 stays") << "501"
                                   << "501"
                                   << "501";
        QTest::newRow("empty") << ""
                               << ""
                               << "0";
        QTest::newRow("zeros dropped") << "007.50"
                                       << "007.50"
                                       << "7.5";
    }
    void the_calibration_box_takes_a_voltage()
    {
        QFETCH(QString, typed);
        QFETCH(QString, in_box);
        QFETCH(QString, after_leaving);

        WindowRig rig;
        MainWindow& w = rig.create();
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QLineEdit* box = w.controls().Txt_Update(0);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->clear();

        QTest::keyClicks(box, typed);
        QCOMPARE(box->text(), in_box);
        w.ui().Soft_ADDR_TextBox->setFocus();
        QTRY_VERIFY(!box->hasFocus());
        QCOMPARE(box->text(), after_leaving);
    }

    void write_command_cancelled_changes_nothing()
    {
        WindowRig rig;
        rig.add_module(1);
        MainWindow& w = rig.start();
        const int opens = w.com1().open_count();
        const auto sent = w.link().statistics().frames_sent;

        w.Write_Command_Click(); // the confirmation is answered Cancel
        QCOMPARE(rig.messages.messages(), QList<Message>{write_confirmation});
        QVERIFY(w.Sample_Timer.isActive());
        QVERIFY(w.PCTime_Timer.isActive());
        QCOMPARE(w.com1().open_count(), opens);
        QVERIFY(w.com1().is_open());
        QVERIFY(w.isEnabled());
        QCOMPARE(w.deliver_dialog(), nullptr);
        QCOMPARE(w.link().statistics().frames_sent, sent);
    }

    void write_command_reopens_the_port_and_sends_nothing_data()
    {
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese") << false;
        QTest::newRow("English") << true;
    }
    void write_command_reopens_the_port_and_sends_nothing()
    {
        QFETCH(bool, english);
        WindowRig rig;
        auto& vm = rig.add_module(1);
        MainWindow& w = rig.start();
        if (english)
            choose_english(w);
        w.Sample_Timer.stop();
        w.PCTime_Timer.stop();
        w.Sample_Timer.setInterval(123);
        w.PCTime_Timer.setInterval(123);
        const int opens = w.com1().open_count();
        const auto sent = w.link().statistics().frames_sent;
        vm.clear_received();
        rig.messages.answer(Answer::Ok);

        w.Write_Command_Click();
        // The confirmation is Chinese in every language.
        QCOMPARE(rig.messages.messages(), QList<Message>{write_confirmation});
        QCOMPARE(w.com1().open_count(), opens + 1);
        QVERIFY(w.com1().is_open());
        QVERIFY(w.isEnabled());
        QVERIFY(w.isVisible());
        QVERIFY(w.deliver_dialog() != nullptr);
        QVERIFY(!w.deliver_dialog()->isVisible());
        QVERIFY(poll_running(w));
        QVERIFY(w.PCTime_Timer.isActive());
        QCOMPARE(w.PCTime_Timer.interval(), 1000);
        QCOMPARE(w.link().statistics().frames_sent, sent);

        // What reaches the module afterwards is the poll alone.
        QTRY_VERIFY(poll_frames(vm) >= 2);
        for (const QString& f : hex_frames(vm))
            QCOMPARE(function_of(f), 3);
    }

    void show_deliver_without_a_port_shows_the_message_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<Message>("message");
        QTest::newRow("Chinese") << false << open_failure_chinese;
        QTest::newRow("English") << true << open_failure_english;
    }
    void show_deliver_without_a_port_shows_the_message()
    {
        QFETCH(bool, english);
        QFETCH(Message, message);
        WindowRig rig; // no module: no port opens
        MainWindow& w = rig.start();
        if (english)
            choose_english(w);

        w.Show_Deliver();
        QCOMPARE(rig.messages.messages(), QList<Message>{message});
        QCOMPARE(w.deliver_dialog(), nullptr);
        QVERIFY(w.isEnabled());
    }
};

QTEST_MAIN(CalibrationSequenceTest)
#include "tst_calibration_sequence.moc"
