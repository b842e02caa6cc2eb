// The status poll on a real main window, talking to a virtual module over a
// pseudo-terminal: what a tick shows, what a failed tick keeps, the module
// address it sends to, the lamps, and how ticks keep out of other exchanges.

#include "link/frames.h"
#include "tests/fixtures/window_rig.h"
#include "ui/lamp.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace qrw;
using namespace qrw::test;
using sim::Fault;
using sim::FaultScope;

namespace {

const QColor white(255, 255, 255);
const QColor green(0, 255, 0);

QColor button_face()
{
    return QApplication::palette().color(QPalette::Button);
}

// Everything a tick writes into the window, in one comparable value.
struct Shown {
    QStringList texts;
    QList<QColor> inputs;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(MainWindow& w)
{
    MainWindowControls& c = w.controls();
    Shown out;
    out.texts = {c.Mains_ULN_label(16)->text(), c.Mains_ULN_label(17)->text(),
                 c.Mains_ULN_label(9)->text(),  c.Mains_ULN_label(0)->text(),
                 c.Mains_ULL_label(0)->text(),  c.Mains_ULL_label(1)->text(),
                 c.Mains_ULL_label(2)->text(),  c.Mains_ULL_label(3)->text(),
                 c.Mains_ULL_label(4)->text(),  w.ui().ModVer_Label->text()};
    for (auto* led : {w.ui().OUT1_LED, w.ui().OUT2_LED, w.ui().OUT3_LED, w.ui().OUT4_LED})
        out.inputs << led->colour();
    return out;
}

void tick(MainWindow& w)
{
    w.poll().Sample_Timer_Timer();
}

// Runs `probe` once, `ms` after the call, from inside whatever wait is then
// under way.
void probe_after(int ms, std::function<void()> probe)
{
    QTimer::singleShot(ms, std::move(probe));
}

// Half the reply wait of the window's link: a time inside the wait of an
// unanswered request.
int half_wait(MainWindow& w)
{
    return int(w.link().timings().reply.count()) / 2;
}

// A view that records what the poll hands over, beside the window's own poll.
struct RecordingView : StatusView {
    QString address = QStringLiteral("1");
    QList<StatusTexts> shown;
    QList<StatusSample> completed;
    QList<ExchangeOutcome> failed;
    QString module_address_text() const override { return address; }
    void show_status(const StatusTexts& status) override { shown << status; }
    void tick_completed(const StatusSample& sample) override { completed << sample; }
    void tick_failed(const OutcomeDetail& outcome) override { failed << outcome.outcome; }
};

} // namespace

class StatusPollTest : public QObject {
    Q_OBJECT
private slots:
    void the_window_shows_the_module_after_a_tick()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        auto& vm = rig.module(1);
        QCOMPARE(w.ui().ModVer_Label->text(), QStringLiteral("---"));

        tick(w);
        const Shown expected{{"12.0V", "250.0mA", "50.0%", "24.15", "1.5s(3s)", "2.0", "75%(2.5V)",
                              "40%((0.5)V-(4.5)V)", "100%", "V1.1"},
                             {green, button_face(), button_face(), green}};
        QCOMPARE(shown(w), expected);
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));
        QCOMPARE(txd_lamp(w), white);
        QCOMPARE(rxd_lamp(w), white);

        // The running poll follows the module at its next tick.
        vm.set_register(0, 250);
        vm.set_register(20, 0x0C); // DOWN and PRESET
        w.Sample_Timer.setInterval(500);
        w.Sample_Timer.start();
        QTRY_COMPARE(w.controls().Mains_ULN_label(16)->text(), QStringLiteral("25.0V"));
        QTRY_COMPARE(shown(w).inputs, (QList<QColor>{button_face(), green, green, button_face()}));
        QVERIFY(rig.messages.empty());
    }

    void a_failed_tick_keeps_what_it_had_shown_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("coefficient"); // what register 27 reads as in this tick
        QTest::addColumn<bool>("first_read_shown");
        QTest::addColumn<int>("cal_coef");

        QTest::newRow("first read unanswered") << "first silent" << 1200 << false << 1000;
        QTest::newRow("second read unanswered") << "second silent" << 1200 << true << 1000;
        QTest::newRow("coefficient 32768 refused") << "" << 0x8000 << true << 1000;
        QTest::newRow("coefficient 65535 refused") << "" << 0xFFFF << true << 1000;
        QTest::newRow("coefficient 32767 taken") << "" << 32767 << true << 32767;
    }
    void a_failed_tick_keeps_what_it_had_shown()
    {
        QFETCH(QString, failure);
        QFETCH(int, coefficient);
        QFETCH(bool, first_read_shown);
        QFETCH(int, cal_coef);

        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        auto& vm = rig.module(1);
        tick(w);
        const Shown before = shown(w);
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));

        vm.set_register(0, 250);
        vm.set_register(19, 12);
        vm.inject(Fault::register_override(27, std::uint16_t(coefficient)));
        // The unanswered read waits the short time-out out.
        if (failure == u"first silent") {
            vm.inject(Fault::silence());
            w.link().set_timings(quick_link_timings);
        }
        QMetaObject::Connection hook;
        if (failure == u"second silent") {
            // Once the first reply is on its way, the module has taken the
            // first request: the next one, the second read, goes unanswered.
            hook = connect(&w.com1().serial_port(), &QSerialPort::readyRead, this, [&] {
                vm.inject(Fault::silence());
                w.link().set_timings(quick_link_timings);
                disconnect(hook);
            });
        }

        tick(w);
        disconnect(hook);
        if (first_read_shown) {
            QCOMPARE(w.controls().Mains_ULN_label(16)->text(), QStringLiteral("25.0V"));
            QCOMPARE(w.ui().ModVer_Label->text(), QStringLiteral("V1.2"));
        } else {
            QCOMPARE(shown(w), before);
        }
        QCOMPARE(int(w.Cal_Coef), cal_coef);
        QCOMPARE(txd_lamp(w), white);
        QCOMPARE(rxd_lamp(w), white);
        QVERIFY(rig.messages.empty());
    }

    // An accepted tick hands its sample over once, stamped with the moment,
    // the COM number and the address; a tick that sent and failed reports
    // why, and so does one whose port is gone; a tick skipped for another
    // exchange or refused for its address reports neither.
    void the_view_gets_each_tick_as_a_sample()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        auto& vm = rig.module(1);
        RecordingView view;
        std::int16_t coefficient = 0;
        StatusPoll poll(w.link(), w.ports(), view, coefficient);

        const QDateTime before = QDateTime::currentDateTime();
        poll.Sample_Timer_Timer();
        QCOMPARE(view.completed.size(), 1);
        QVERIFY(view.failed.isEmpty());
        const StatusSample& s = view.completed[0];
        QVERIFY(s.time >= before && s.time <= QDateTime::currentDateTime());
        QCOMPARE(s.port, int(w.ports().Com_Port));
        QVERIFY(s.port >= 1);
        QCOMPARE(s.address, 1);
        QCOMPARE(s.coefficient, coefficient);
        QCOMPARE(s.texts.preset, view.shown.value(0).preset);
        QCOMPARE(s.texts.dc_input, QStringLiteral("24.15"));
        QCOMPARE(s.values.dc_input, (Decimal{2415, 2}));

        // A failed tick tells why its exchange failed.
        w.link().set_timings(quick_link_timings);
        vm.inject(Fault::silence());
        poll.Sample_Timer_Timer();
        w.link().set_timings(patient_link_timings);
        vm.inject(Fault::wrong_crc());
        poll.Sample_Timer_Timer();
        vm.inject(Fault::register_override(sim::VirtualModule::coefficient_register, 0x8000));
        poll.Sample_Timer_Timer();
        QCOMPARE(view.completed.size(), 1);
        QCOMPARE(view.failed,
                 QList<ExchangeOutcome>({ExchangeOutcome::Timeout, ExchangeOutcome::BadCrc,
                                         ExchangeOutcome::Accepted}));

        view.address = QStringLiteral("300"); // nothing is sent
        poll.Sample_Timer_Timer();
        QCOMPARE(view.failed.size(), 3);
        QCOMPARE(view.completed.size(), 1);
        view.address = QStringLiteral("1");

        // Due while the window's own tick waits for its reply: skipped.
        w.link().set_timings(quick_link_timings);
        vm.inject(Fault::silence());
        probe_after(half_wait(w), [&] { poll.Sample_Timer_Timer(); });
        tick(w);
        QCOMPARE(poll.statistics().ticks_skipped, 1u);
        QCOMPARE(view.failed.size(), 3);

        // The device vanishes: the port closes and will not open again.
        vm.close_device();
        QTRY_VERIFY(!w.com1().is_open());
        const auto sent = w.link().statistics().frames_sent;
        poll.Sample_Timer_Timer();
        QCOMPARE(w.link().statistics().frames_sent, sent);
        QCOMPARE(view.failed.size(), 4);
        QCOMPARE(view.failed.last(), ExchangeOutcome::PortClosed);
        QCOMPARE(view.completed.size(), 1);
    }

    void txd_lamp_is_green_while_the_first_request_is_out()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        w.link().set_timings(quick_link_timings);
        rig.module(1).inject(Fault::silence());

        QColor txd_during, rxd_during;
        probe_after(half_wait(w), [&] {
            txd_during = txd_lamp(w);
            rxd_during = rxd_lamp(w);
        });
        tick(w);
        QCOMPARE(txd_during, green);
        QCOMPARE(rxd_during, white);
        QCOMPARE(txd_lamp(w), white);
        QCOMPARE(rxd_lamp(w), white);
    }

    // An answered tick leaves no reply timer behind to wake the window between
    // ticks; an unanswered one waits its time-out out as before. The tool's
    // own time-out: short enough to wait out twice after a tick, long enough
    // for the answered ticks to be answered in time.
    void between_answered_ticks_the_reply_timer_stays_still()
    {
        WindowRig rig;
        rig.link_timings = {};
        MainWindow& w = rig.start_quiet();
        const int wait_out = 2 * int(rig.link_timings.reply.count());
        QSignalSpy ran_out(&w.link().Rxd_Timer, &QTimer::timeout);

        for (int i = 0; i < 2; ++i) {
            tick(w);
            QCOMPARE(w.poll().statistics().ticks_completed, std::uint64_t(i + 1));
            QVERIFY(!w.link().Rxd_Timer.isActive());
            QTest::qWait(wait_out);
        }
        QCOMPARE(ran_out.count(), 0);
        QVERIFY(!w.link().Rx_Timeout);

        rig.module(1).inject(Fault::silence());
        tick(w);
        QCOMPARE(ran_out.count(), 1);
        QVERIFY(w.link().Rx_Timeout);
        // The next answered tick is not cut short by the time-out that came.
        tick(w);
        QCOMPARE(w.poll().statistics().ticks_completed, std::uint64_t(3));
        QTest::qWait(wait_out);
        QCOMPARE(ran_out.count(), 1);
    }

    void the_address_box_names_the_module_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("address"); // -1: nothing may be sent
        QTest::newRow("no number") << "abc" << 0;
        QTest::newRow("above 255") << "300" << -1;
        QTest::newRow("254.5 rounds to even") << "254.5" << 254;
        QTest::newRow("255.5 rounds past 255") << "255.5" << -1;
    }
    void the_address_box_names_the_module()
    {
        QFETCH(QString, text);
        QFETCH(int, address);
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        auto& vm = rig.module(1);
        if (address >= 0)
            vm.set_address(std::uint8_t(address));
        w.ui().Soft_ADDR_TextBox->setText(text);
        vm.clear_received();
        const auto sent_before = w.link().statistics().frames_sent;

        tick(w);
        QCOMPARE(txd_lamp(w), white);
        QCOMPARE(rxd_lamp(w), white);
        if (address < 0) {
            QCOMPARE(w.link().statistics().frames_sent, sent_before);
            QCOMPARE(w.ui().ModVer_Label->text(), QStringLiteral("---"));
            QCOMPARE(vm.received_count(), std::size_t(0));
            return;
        }
        const auto a = std::uint8_t(address);
        const QStringList expected{hex(*frame::request(a, 3, 0, 21)),
                                   hex(*frame::request(a, 3, 21, 20))};
        QCOMPARE(hex_frames(vm), expected);
        QCOMPARE(w.ui().ModVer_Label->text(), QStringLiteral("V1.1"));
        QCOMPARE(w.Cal_Coef, std::int16_t(1000));
    }

    void a_tick_due_during_another_exchange_sends_nothing_data()
    {
        QTest::addColumn<bool>("command_frame"); // the exchange under way
        QTest::newRow("during a poll read") << false;
        QTest::newRow("during a command frame") << true;
    }
    void a_tick_due_during_another_exchange_sends_nothing()
    {
        QFETCH(bool, command_frame);
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        w.link().set_timings(quick_link_timings);
        rig.module(1).inject(Fault::silence());

        std::uint64_t sent_by_tick = ~0ull;
        QColor txd_after_tick;
        const auto skipped_before = w.poll().statistics().ticks_skipped;
        probe_after(half_wait(w), [&] {
            const auto sent = w.link().statistics().frames_sent;
            tick(w);
            sent_by_tick = w.link().statistics().frames_sent - sent;
            txd_after_tick = txd_lamp(w);
        });
        if (command_frame) {
            w.set_txd_lamp(LampColour::Green);
            // Unanswered: its Retry/Cancel question is answered Cancel.
            QVERIFY(!w.link().WriteConfig_Value(0, frame::command, frame::command_address, 0));
            QCOMPARE(rig.messages.count(), 1);
        } else {
            tick(w);
        }
        QCOMPARE(sent_by_tick, 0u);
        QCOMPARE(w.poll().statistics().ticks_skipped, skipped_before + 1);
        QCOMPARE(txd_after_tick, green); // the skipped tick left the lamps alone
    }

    void stopping_the_poll_during_a_tick_lets_the_tick_end()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        auto& vm = rig.module(1);
        vm.set_register(0, 250);
        vm.set_register(27, 1100);

        std::uint64_t sent_at_stop = 0;
        QMetaObject::Connection hook = connect(&w.link(), &ModuleLink::frame_sent, this, [&] {
            // The first request of the first tick is out: stop the poll.
            w.Sample_Timer.stop();
            sent_at_stop = w.link().statistics().frames_sent;
            disconnect(hook);
        });
        w.Sample_Timer.setInterval(500);
        w.Sample_Timer.start();

        // The tick still makes its second read and takes the coefficient.
        QTRY_COMPARE(w.Cal_Coef, std::int16_t(1100));
        QCOMPARE(w.controls().Mains_ULN_label(16)->text(), QStringLiteral("25.0V"));
        QVERIFY(!w.Sample_Timer.isActive());
        QCOMPARE(w.link().statistics().frames_sent, sent_at_stop + 1);
        QCOMPARE(txd_lamp(w), white);
        QCOMPARE(rxd_lamp(w), white);
    }
};

QTEST_MAIN(StatusPollTest)
#include "tst_status_poll.moc"
