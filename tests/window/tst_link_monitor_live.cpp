// The link monitor and the greying of old values, in a real window offscreen
// polling the virtual module, with faults injected into its replies.

#include "common/texts.h"
#include "tests/fixtures/window_rig.h"
#include "ui/link_monitor_window.h"

#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace qrw;
using namespace qrw::test;
using sim::Fault;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(qrw::sim::Fault)
Q_DECLARE_METATYPE(qrw::ExchangeOutcome)
Q_DECLARE_METATYPE(qrw::LinkTimings)

namespace {

LinkMonitorWindow& open_monitor(MainWindow& w)
{
    w.show_link_monitor();
    // Refreshed more often than an operator's window, so that a wait for
    // its counts lines is short.
    w.link_monitor()->set_refresh_interval(std::chrono::milliseconds(100));
    return *w.link_monitor();
}

// The rows of one direction.
QList<int> rows_of(const LinkMonitorModel& model, FrameEvent::Direction direction)
{
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.event_at(row).direction == direction)
            rows << row;
    return rows;
}

QColor text_colour(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText);
}

} // namespace

class LinkMonitorLiveTest : public QObject {
    Q_OBJECT
private slots:
    void each_fault_shows_its_outcome_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::addColumn<QString>("words"); // found in the outcome cell, in either language
        QTest::addColumn<LinkTimings>("timings");

        // The rows that wait a time-out out wait the short one, but for the
        // silence, which shows the tool's own.
        const auto quick = quick_link_timings;
        const QString quick_wait = QString::number(quick.reply.count());
        QTest::newRow("silence") << Fault::silence() << ExchangeOutcome::Timeout << "400"
                                 << LinkTimings{};
        QTest::newRow("late") << Fault::delay(quick.reply + 400ms) << ExchangeOutcome::Timeout
                              << quick_wait << quick;
        QTest::newRow("bad CRC") << Fault::wrong_crc() << ExchangeOutcome::BadCrc << "CRC"
                                 << patient_link_timings;
        QTest::newRow("extra byte")
            << Fault::extra_byte() << ExchangeOutcome::WrongLength << "48" << quick;
        QTest::newRow("missing byte")
            << Fault::missing_byte() << ExchangeOutcome::WrongLength << "46" << quick;
    }
    void each_fault_shows_its_outcome()
    {
        QFETCH(Fault, fault);
        QFETCH(ExchangeOutcome, outcome);
        QFETCH(QString, words);
        QFETCH(LinkTimings, timings);
        WindowRig rig;
        rig.link_timings = timings;
        MainWindow& w = rig.start_quiet();
        LinkMonitorWindow& monitor = open_monitor(w);
        LinkMonitorModel& model = monitor.model();
        model.clear();

        rig.module(1).inject(fault);
        w.poll().Sample_Timer_Timer();

        // The first request went out and its reply failed: the tick ends there.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.cell_text(0, LinkMonitorModel::Frame),
                 QStringLiteral("01 03 00 00 00 15 84 05"));
        const FrameEvent& reply = model.event_at(1);
        QCOMPARE(reply.outcome.outcome, outcome);
        QVERIFY2(model.cell_text(1, LinkMonitorModel::Outcome).contains(words),
                 qPrintable(model.cell_text(1, LinkMonitorModel::Outcome)));
        QVERIFY(
            model.data(model.index(1, LinkMonitorModel::Outcome), Qt::DecorationRole).isValid());
        QCOMPARE(model.counters().failures_of(outcome), 1u);
        QCOMPARE(model.counters().accepted, 0u);
        QTRY_VERIFY(monitor.last_failure_label()->text().contains(words));
    }

    void counters_match_the_faults_of_a_seeded_run()
    {
        WindowRig rig;
        // The tool's own time-out: a clean reply slowed by a busy machine
        // must not count as a time-out here.
        rig.use_real_timings();
        MainWindow& w = rig.start_quiet();
        LinkMonitorWindow& monitor = open_monitor(w);
        LinkMonitorModel& model = monitor.model();
        model.clear();

        QRandomGenerator random(418);
        const Fault faults[] = {Fault::silence(), Fault::wrong_crc(), Fault::extra_byte(),
                                Fault::missing_byte()};
        const ExchangeOutcome outcomes[] = {ExchangeOutcome::Timeout, ExchangeOutcome::BadCrc,
                                            ExchangeOutcome::WrongLength,
                                            ExchangeOutcome::WrongLength};
        std::uint64_t requests = 0;
        std::uint64_t accepted = 0;
        std::map<ExchangeOutcome, std::uint64_t> failed;
        for (int tick = 0; tick < 16; ++tick) {
            const int pick = int(random.bounded(6)); // 0-3 a fault, 4-5 a clean tick
            if (pick < 4) {
                rig.module(1).inject(faults[pick]);
                ++requests; // the tick ends after its first read
                ++failed[outcomes[pick]];
            } else {
                requests += 2;
                accepted += 2;
            }
            w.poll().Sample_Timer_Timer();
        }
        const LinkCounters& counters = model.counters();
        QCOMPARE(counters.requests, requests);
        QCOMPARE(counters.accepted, accepted);
        for (ExchangeOutcome outcome : {ExchangeOutcome::Timeout, ExchangeOutcome::BadCrc,
                                        ExchangeOutcome::WrongLength, ExchangeOutcome::Mismatch})
            QCOMPARE(counters.failures_of(outcome), failed[outcome]);
        QCOMPARE(rows_of(model, FrameEvent::Direction::Tx).size(), qsizetype(requests));
        QVERIFY(counters.median_tenths().has_value());
        QVERIFY(*counters.median_tenths() <= *counters.worst_tenths());

        // The accepted status reply shows its registers as the window does.
        const QList<int> replies = rows_of(model, FrameEvent::Direction::Rx);
        const auto first_accepted = std::find_if(replies.begin(), replies.end(), [&](int row) {
            return !is_failure(model.event_at(row)) && model.event_at(row).bytes.size() == 47;
        });
        QVERIFY(first_accepted != replies.end());
        monitor.table()->selectRow(*first_accepted);
        QCOMPARE(monitor.details()->rowCount(), 21);
        QCOMPARE(monitor.details()->item(3, 2)->text(),
                 w.controls().Mains_ULN_label(0)->text()); // the DC input, 24.15

        // Save writes the lines shown, one per frame.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frames.txt"));
        QVERIFY(monitor.save_to(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.size(), model.rowCount());
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(lines[row], model.line(row));
    }

    void old_values_grey_after_two_failed_ticks_and_recover_data()
    {
        QTest::addColumn<bool>("device_gone"); // else the module stops answering
        QTest::newRow("no reply") << false;
        QTest::newRow("device gone") << true;
    }
    void old_values_grey_after_two_failed_ticks_and_recover()
    {
        QFETCH(bool, device_gone);
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        QLabel* dc = w.controls().Mains_ULN_label(0);
        const QColor orange(192, 64, 0);
        QCOMPARE(dc->text(), QStringLiteral("24.15"));
        QCOMPARE(text_colour(dc), orange);
        const auto messages = rig.messages.count();

        // The wait, in either language: the short one, which the two ticks
        // wait out.
        QString reason = QString::number(quick_link_timings.reply.count());
        if (device_gone) {
            // The port closes on its own and will not open again.
            vm.close_device();
            QTRY_VERIFY(!w.com1().is_open());
            reason = outcome_text(OutcomeDetail{ExchangeOutcome::PortClosed}, w.chinese());
        } else {
            vm.inject(Fault::silence(), sim::FaultScope::every_request);
            w.link().set_timings(quick_link_timings);
        }
        w.poll().Sample_Timer_Timer();
        QCOMPARE(text_colour(dc), orange); // one failed tick may be a hiccup
        w.poll().Sample_Timer_Timer();
        for (QLabel* label : {dc, w.controls().Mains_ULL_label(3), w.ui().ModVer_Label}) {
            QCOMPARE(text_colour(label), StaleValues::stale_colour);
            QVERIFY2(label->toolTip().contains(reason), qPrintable(label->toolTip()));
        }
        QCOMPARE(dc->text(), QStringLiteral("24.15")); // the text itself stays

        if (device_gone) {
            // Back under a new path, as the platform would name it.
            PortMap map = w.com1().port_map();
            map.set_device(1, vm.reopen());
            w.com1().set_port_map(map);
        } else {
            vm.clear_faults();
            w.link().set_timings(patient_link_timings);
        }
        w.poll().Sample_Timer_Timer();
        QCOMPARE(text_colour(dc), orange);
        QVERIFY(dc->toolTip().isEmpty());
        QCOMPARE(rig.messages.count(), messages); // all of it without a word
    }

    // A port chosen that does not open stops the poll: no tick will renew
    // the values shown, so they grey at once and say why, until a port opens
    // and a tick is accepted again.
    void old_values_grey_at_once_when_the_chosen_port_does_not_open()
    {
        WindowRig rig;
        MainWindow& w = rig.start_polled();
        auto& vm = rig.module(1);
        QLabel* dc = w.controls().Mains_ULN_label(0);
        const QColor orange(192, 64, 0);
        QCOMPARE(text_colour(dc), orange);
        const auto messages = rig.messages.count();

        vm.close_device();
        QTRY_VERIFY(!w.com1().is_open());
        w.select_port_entry(0);
        QCOMPARE(rig.messages.count(), messages + 1); // the open failure's own message
        QCOMPARE(text_colour(dc), StaleValues::stale_colour);
        QVERIFY2(dc->toolTip().contains(ui_text::poll_stopped_port.in(w.chinese())),
                 qPrintable(dc->toolTip()));

        PortMap map = w.com1().port_map();
        map.set_device(1, vm.reopen());
        w.com1().set_port_map(map);
        w.select_port_entry(0);
        QCOMPARE(text_colour(dc), StaleValues::stale_colour); // not renewed yet
        w.poll().Sample_Timer_Timer();
        QCOMPARE(text_colour(dc), orange);
        QVERIFY(dc->toolTip().isEmpty());
    }

    void a_closed_monitor_no_longer_watches()
    {
        WindowRig rig;
        MainWindow& w = rig.start_quiet();
        LinkMonitorWindow& monitor = open_monitor(w);
        w.poll().Sample_Timer_Timer();
        QCOMPARE(monitor.model().rowCount(), 4);
        monitor.close();
        QTRY_VERIFY(!w.link_monitor());
        // The link tells no one now; a tick runs as before.
        w.poll().Sample_Timer_Timer();
        QCOMPARE(w.poll().statistics().ticks_completed, 2u);
    }
};

QTEST_MAIN(LinkMonitorLiveTest)
#include "tst_link_monitor_live.moc"
