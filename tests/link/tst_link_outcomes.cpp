// The link's own account of each exchange against the virtual module: the
// outcome of every kind of fault the module can put into a reply, replies
// that do not belong to their request, and the frame events that observers
// and the logging category see.

#include "link/link_log.h"
#include "tests/fixtures/link_rig.h"
#include "tests/fixtures/module_frames.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using qrw::ExchangeOutcome;
using qrw::FrameEvent;
using qrw::OutcomeDetail;
using qrw::sim::Fault;
using qrw::test::hex;
using qrw::test::LinkRig;
using qrw::test::patient_link_timings;
using qrw::test::quick_link_timings;

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(qrw::LinkTimings)
Q_DECLARE_METATYPE(ExchangeOutcome)

namespace {

class EventLog : public qrw::LinkObserver {
public:
    void frame_event(const FrameEvent& event) override { events.append(event); }
    QList<FrameEvent> events;
};

const QString first_request = QStringLiteral("01 03 00 00 00 15 84 05");

QStringList captured_lines;
void capture(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QByteArrayView(context.category) == "qrw418.link")
        captured_lines << text;
}

} // namespace

class LinkOutcomesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LinkRig> rig;
    EventLog log;

private slots:
    void init()
    {
        rig = std::make_unique<LinkRig>();
        QCOMPARE(rig->open(), qrw::ComError::None);
        log.events.clear();
        rig->link.add_observer(&log);
    }
    void cleanup() { rig.reset(); }

    // Each fault of the module ends the first poll read with its outcome, and
    // the read publishes exactly one Tx and one Rx event. The replies that
    // come whole wait patiently, the silence meets the tool's own 400 ms
    // time-out, and the rows that only wait a time-out out meet the short one.
    void read_outcome_of_each_fault_data()
    {
        QTest::addColumn<std::optional<Fault>>("fault");
        QTest::addColumn<ExchangeOutcome>("outcome");
        QTest::addColumn<int>("got");
        QTest::addColumn<qrw::LinkTimings>("timings");
        const auto patient = patient_link_timings;
        const auto quick = quick_link_timings;
        QTest::newRow("none") << std::optional<Fault>{} << ExchangeOutcome::Accepted << 47
                              << patient;
        QTest::newRow("split with a gap") << std::optional{Fault::split_reply(120ms)}
                                          << ExchangeOutcome::Accepted << 47 << patient;
        QTest::newRow("a little late")
            << std::optional{Fault::delay(100ms)} << ExchangeOutcome::Accepted << 47 << patient;
        QTest::newRow("register override") << std::optional{Fault::register_override(3, 2400)}
                                           << ExchangeOutcome::Accepted << 47 << patient;
        QTest::newRow("wrong CRC")
            << std::optional{Fault::wrong_crc()} << ExchangeOutcome::BadCrc << 47 << patient;
        QTest::newRow("extra byte")
            << std::optional{Fault::extra_byte()} << ExchangeOutcome::WrongLength << 48 << quick;
        QTest::newRow("missing byte")
            << std::optional{Fault::missing_byte()} << ExchangeOutcome::WrongLength << 46 << quick;
        QTest::newRow("stray bytes")
            << std::optional{Fault::stray_bytes()} << ExchangeOutcome::WrongLength << 50 << quick;
        QTest::newRow("silence") << std::optional{Fault::silence()} << ExchangeOutcome::Timeout << 0
                                 << qrw::LinkTimings{};
        // Late by far more than a stalled processor may hold the window back.
        QTest::newRow("too late") << std::optional{Fault::delay(quick.reply + 400ms)}
                                  << ExchangeOutcome::Timeout << 0 << quick;
    }
    void read_outcome_of_each_fault()
    {
        QFETCH(std::optional<Fault>, fault);
        QFETCH(ExchangeOutcome, outcome);
        QFETCH(int, got);
        QFETCH(qrw::LinkTimings, timings);
        rig->link.set_timings(timings);
        const int timeout = int(timings.reply.count());
        if (fault)
            rig->module.inject(*fault);

        QCOMPARE(rig->first_read(), outcome == ExchangeOutcome::Accepted);
        const OutcomeDetail& last = rig->link.last_outcome();
        QCOMPARE(last.outcome, outcome);
        QCOMPARE(last.got, got);
        QCOMPARE(last.expected, 47);
        QCOMPARE(last.timeout_ms, outcome == ExchangeOutcome::Timeout ? timeout : 0);
        if (timings.reply == qrw::ModuleLink::reply_timeout && outcome == ExchangeOutcome::Timeout)
            QCOMPARE(last.timeout_ms, 400);

        QCOMPARE(log.events.size(), 2);
        const FrameEvent& tx = log.events[0];
        QCOMPARE(tx.direction, FrameEvent::Direction::Tx);
        QCOMPARE(hex(tx.bytes), first_request);
        QCOMPARE(tx.outcome.outcome, ExchangeOutcome::Accepted);
        QCOMPARE(tx.port, 1);
        QVERIFY(tx.time.isValid());
        const FrameEvent& rx = log.events[1];
        QCOMPARE(rx.direction, FrameEvent::Direction::Rx);
        QCOMPARE(rx.outcome, last);
        QCOMPARE(rx.bytes.size(), got);
        QCOMPARE(hex(rx.request), first_request);
        QVERIFY(rx.elapsed_ms >= tx.elapsed_ms);
        if (got == 47)
            QCOMPARE(rx.bytes, rig->link.Rx_Frame);
        // A time-out has no reply time; anything else came within the wait.
        QCOMPARE(rx.reply_ms.has_value(), outcome != ExchangeOutcome::Timeout);
        if (rx.reply_ms)
            QVERIFY2(*rx.reply_ms >= 0 && *rx.reply_ms < timeout + 300,
                     qPrintable(QString::number(*rx.reply_ms)));
    }

    // The module refuses a read past its registers: the wait ends at once and
    // the read fails without touching Rx_Frame or the lamp.
    void exception_reply_is_refused_at_once()
    {
        const QByteArray previous("previous");
        rig->link.Rx_Frame = previous;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!rig->link.Read(1, 3, 30, 21, 47));
        QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::ExceptionReply);
        QCOMPARE(int(rig->link.last_outcome().exception_code), 2);
        QCOMPARE(rig->link.Rx_Frame, previous);
        QVERIFY(rig->view.rxd.isEmpty());
        QCOMPARE(rig->port.bytes_waiting(), qsizetype(0));
        QCOMPARE(log.events.size(), 2);
        QCOMPARE(log.events[1].bytes.size(), 5);
    }

    // The address box changed from 1 to 2 while module 1 answers late: its
    // reply arrives during the read of address 2 and must not pass for it.
    // The first read gives up after the short time-out; the second waits
    // patiently, so that the late reply comes well inside its wait.
    void late_reply_of_another_address_is_refused()
    {
        rig->link.set_timings(quick_link_timings);
        rig->module.inject(Fault::delay(600ms));
        QVERIFY(!rig->first_read());
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::Timeout);
        rig->view.rxd.clear();
        rig->link.set_timings(patient_link_timings);

        QVERIFY(!rig->link.Read(2, 3, 0, 21, 47));
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::Mismatch);
        const FrameEvent& rx = log.events.last();
        QCOMPARE(rx.bytes.size(), 47);
        QCOMPARE(int(rx.bytes[0]), 1);
        QCOMPARE(int(rx.request[0]), 2);
        // It was taken like any reply of the right length, then refused.
        QCOMPARE(rig->link.Rx_Frame, rx.bytes);
        QCOMPARE(rig->view.rxd, QList<qrw::LampColour>{qrw::LampColour::Green});
    }

    void command_and_block_outcomes()
    {
        // Seven bytes for the command: wrong length, then the question.
        rig->link.set_timings(quick_link_timings);
        rig->module.inject(Fault::missing_byte());
        QVERIFY(!rig->link.WriteConfig_Value(0, 9, -4096, 0));
        QCOMPARE(rig->link.last_outcome(), (OutcomeDetail{ExchangeOutcome::WrongLength, 7, 8}));
        QCOMPARE(rig->view.messages.count(), 1);

        rig->link.set_timings(patient_link_timings);
        log.events.clear();
        QVERIFY(rig->link.WriteConfig_Value(0, 9, -4096, 0));
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::Accepted);
        QCOMPARE(log.events.size(), 2);
        QCOMPARE(log.events[1].bytes, log.events[0].bytes); // the echo

        // The block's echo is published and still left waiting in the port.
        log.events.clear();
        qrw::CfgData cfg{};
        QVERIFY(rig->link.Write_Str_Proess(0, 10, -4096, 14, 0, 21, cfg));
        QCOMPARE(rig->link.last_outcome(), (OutcomeDetail{ExchangeOutcome::Accepted, 21, 21}));
        QCOMPARE(log.events.size(), 2);
        QCOMPARE(log.events[1].bytes, log.events[0].bytes);
        QCOMPARE(rig->port.bytes_waiting(), qsizetype(21));
    }

    // Nothing sent, nothing published: the outcome alone tells why.
    void unsent_exchanges_publish_nothing()
    {
        std::optional<OutcomeDetail> inner;
        rig->module.inject(Fault::delay(80ms)); // well inside the time-out
        connect(&rig->link, &qrw::ModuleLink::frame_sent, this, [&] {
            QTimer::singleShot(0, this, [&] {
                if (!inner) {
                    QVERIFY(!rig->link.Read(1, 3, 21, 20, 45));
                    inner = rig->link.last_outcome();
                }
            });
        });
        QVERIFY(rig->first_read());
        QVERIFY(inner);
        QCOMPARE(inner->outcome, ExchangeOutcome::Refused);
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::Accepted);
        QCOMPARE(log.events.size(), 2);

        log.events.clear();
        QVERIFY(!rig->link.Read(1, 3, -1, 21, 47));
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::BadRequest);
        QVERIFY(log.events.isEmpty());
    }

    // A closed port: the frame is published as not handed over, and no reply
    // is awaited.
    void closed_port()
    {
        QCOMPARE(rig->port.close(), qrw::ComError::None);
        QVERIFY(!rig->first_read());
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::PortClosed);
        QCOMPARE(log.events.size(), 1);
        QCOMPARE(log.events[0].direction, FrameEvent::Direction::Tx);
        QCOMPARE(log.events[0].outcome.outcome, ExchangeOutcome::PortClosed);
    }

    // The device vanishes while the read waits.
    void device_gone_during_the_wait()
    {
        rig->module.inject(Fault::silence()); // the device goes well inside the time-out
        connect(&rig->link, &qrw::ModuleLink::frame_sent, this,
                [&] { QTimer::singleShot(20, this, [&] { rig->module.close_device(); }); });
        QVERIFY(!rig->first_read());
        QCOMPARE(rig->link.last_outcome().outcome, ExchangeOutcome::PortClosed);
        QCOMPARE(log.events.size(), 2);
        QCOMPARE(log.events[1].outcome.outcome, ExchangeOutcome::PortClosed);
    }

    // The category prints the same as the observers see, and only when on;
    // a removed observer hears nothing more.
    void logging_category_traces_each_frame()
    {
        rig->link.remove_observer(&log);
        captured_lines.clear();
        const auto previous = qInstallMessageHandler(capture);
        QLoggingCategory::setFilterRules(QStringLiteral("qrw418.link=true"));
        const bool read = rig->first_read();
        QLoggingCategory::setFilterRules(QStringLiteral("qrw418.link=false"));
        rig->link.set_timings(quick_link_timings);
        rig->module.inject(Fault::silence());
        QVERIFY(!rig->first_read());
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(read);
        QVERIFY(log.events.isEmpty());
        QCOMPARE(captured_lines.size(), 2);
        QVERIFY2(captured_lines[0].contains(QStringLiteral("COM1 tx ") + first_request +
                                            QStringLiteral(" | read 21 registers from 0")),
                 qPrintable(captured_lines[0]));
        QVERIFY2(captured_lines[1].contains(u"COM1 rx 01 03 2A ") &&
                     captured_lines[1].contains(u"| reply 42 data bytes | accepted | "),
                 qPrintable(captured_lines[1]));
        QVERIFY(!qrw::link_log().isDebugEnabled());
    }
};

QTEST_GUILESS_MAIN(LinkOutcomesTest)
#include "tst_link_outcomes.moc"
