// The three exchanges of the module link against the virtual module on a real
// pseudo-terminal: the bytes on the wire, how replies are judged, the Retry
// question of the command exchange, the echo left by the block write, and the
// guard that keeps a second exchange off the line while one waits.

#include "link/frames.h"
#include "tests/fixtures/link_rig.h"
#include "tests/fixtures/module_frames.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sys/resource.h>

using namespace std::chrono_literals;
using qrw::Answer;
using qrw::Buttons;
using qrw::Icon;
using qrw::LampColour;
using qrw::Message;
using qrw::ModuleLink;
using qrw::sim::Fault;
using qrw::sim::FaultScope;
using qrw::test::hex;
using qrw::test::hex_frames;
using qrw::test::LinkRig;
using qrw::test::patient_link_timings;
using qrw::test::quick_link_timings;

// Qt Test data columns can only carry registered meta-types, so the fault, the timings and the
// optional fault used as columns below are declared here.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(qrw::LinkTimings)
Q_DECLARE_METATYPE(std::optional<Fault>)

namespace {

// Process CPU time so far (all threads), in milliseconds.
double cpu_ms()
{
    // RUSAGE_SELF covers every thread of the process, so time the module's thread spends also
    // counts against the wait.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A timeval of 1 s and 500000 µs gives 1000 + 500 = 1500 ms.
    auto ms = [](const timeval& t) {
        return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0;
    };
    // User and system time are summed, so a wait that spins in system calls on the port shows up
    // as well as one that spins in user code.
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The frame WriteConfig_Value(0, 9, -4096, 0) must send: the start -4096 goes out as F0 00 in
// two's complement and the value 0 as 00 00, ahead of the two check bytes.
const QString command_0 = QStringLiteral("00 09 F0 00 00 00 EF 1A");

} // namespace

// Each test function, and each data row of it, gets a fresh rig from init, so faults, timings,
// scripted answers and received frames never carry over from one case to the next.
class LinkExchangesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LinkRig> rig;

private slots:
    void init()
    {
        // A failed open fails the case here, before the test body runs.
        rig = std::make_unique<LinkRig>();
        QCOMPARE(rig->open(), qrw::ComError::None);
    }
    // Dropping the rig before the next init means two rigs never exist at once.
    void cleanup() { rig.reset(); }

    // --- Read ----------------------------------------------------------------

    void read_request_on_the_wire_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("reply_length");
        QTest::addColumn<QString>("request");
        // The reply length is 3 header bytes, two bytes per register and 2 CRC bytes: 21 registers
        // give 3 + 42 + 2 = 47, and 20 give 45. In the second request the start 21 is 00 15 and
        // the count 20 is 00 14.
        QTest::newRow("registers 0 to 20") << 0 << 21 << 47 << "01 03 00 00 00 15 84 05";
        QTest::newRow("registers 21 to 40") << 21 << 20 << 45 << "01 03 00 15 00 14 54 01";
    }
    void read_request_on_the_wire()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, reply_length);
        QFETCH(QString, request);
        // The spy must exist before Read, or the frame_sent emitted during it is lost.
        QSignalSpy sent(&rig->link, &ModuleLink::frame_sent);

        QVERIFY(rig->link.Read(1, 3, std::int16_t(start), std::int16_t(count),
                               std::uint8_t(reply_length)));
        // The frame is checked twice: once as the module took it in and once as the signal
        // reported it.
        QCOMPARE(hex_frames(rig->module), QStringList{request});
        QCOMPARE(sent.count(), 1);
        QCOMPARE(hex(sent.at(0).at(0).toByteArray()), request);
        QCOMPARE(rig->link.Rx_Frame.size(), reply_length);
        QVERIFY(qrw::frame::crc_matches(rig->link.Rx_Frame));
        QCOMPARE(rig->view.rxd, QList<LampColour>{LampColour::Green});
        // Nothing may be left in the port after an exact reply.
        QCOMPARE(rig->port.bytes_waiting(), qsizetype(0));
    }

    // How Read judges what came back for the 47-byte read. A wait that ends
    // early ends well inside the patient time-out; a full wait takes all of
    // it: the short test time-out, and without any reply the tool's own.
    void read_judges_the_reply_data()
    {
        QTest::addColumn<std::optional<Fault>>("fault");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("full_wait");
        // "reply" is the exact good reply, "rejected" a frame of the right length whose check
        // bytes differ, and "previous" means Rx_Frame was left untouched.
        QTest::addColumn<QString>("rx_frame"); // "reply", "rejected" or "previous"
        QTest::addColumn<qrw::LinkTimings>("timings");
        // Rows whose wait ends early use the patient timings, so that a slow machine cannot push
        // them past the time-out; rows that wait it out use short timings to keep the test quick.
        QTest::newRow("exact reply")
            << std::optional<Fault>{} << true << false << "reply" << patient_link_timings;
        QTest::newRow("split with a gap") << std::optional{Fault::split_reply(120ms)} << true
                                          << false << "reply" << patient_link_timings;
        QTest::newRow("one byte too many") << std::optional{Fault::extra_byte()} << false << true
                                           << "previous" << quick_link_timings;
        QTest::newRow("one byte short") << std::optional{Fault::missing_byte()} << false << true
                                        << "previous" << quick_link_timings;
        QTest::newRow("wrong CRC") << std::optional{Fault::wrong_crc()} << false << false
                                   << "rejected" << patient_link_timings;
        QTest::newRow("no reply") << std::optional{Fault::silence()} << false << true << "previous"
                                  << qrw::LinkTimings{};
    }
    void read_judges_the_reply()
    {
        QFETCH(std::optional<Fault>, fault);
        QFETCH(bool, accepted);
        QFETCH(bool, full_wait);
        QFETCH(QString, rx_frame);
        QFETCH(qrw::LinkTimings, timings);

        // The first good read gives the reference reply, and it also counts toward the two
        // requests checked at the end.
        QVERIFY(rig->first_read());
        const QByteArray reply = rig->link.Rx_Frame;
        const QByteArray previous("the previous reply");
        // A marker value in Rx_Frame shows whether the judged read wrote to it at all.
        rig->link.Rx_Frame = previous;
        // Only the lamp changes of the judged read are compared, so the first read's are cleared.
        rig->view.rxd.clear();
        rig->link.set_timings(timings);
        // The reply time-out in milliseconds, the unit that QElapsedTimer reports.
        const qint64 timeout = timings.reply.count();
        if (fault)
            rig->module.inject(*fault);

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig->first_read(), accepted);
        const auto elapsed = clock.elapsed();
        if (full_wait)
            QVERIFY2(elapsed >= timeout * 95 / 100 && elapsed <= timeout + 300,
                     qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < timeout / 2, qPrintable(QString::number(elapsed)));

        if (rx_frame == u"reply") {
            QCOMPARE(rig->link.Rx_Frame, reply);
        } else if (rx_frame == u"rejected") {
            // A wrong CRC keeps the length and every byte but the last two, so only the check
            // bytes differ.
            QCOMPARE(rig->link.Rx_Frame.size(), reply.size());
            QCOMPARE(rig->link.Rx_Frame.chopped(2), reply.chopped(2));
            QVERIFY(rig->link.Rx_Frame != reply);
        } else {
            QCOMPARE(rig->link.Rx_Frame, previous);
        }
        // The lamp turns green exactly when the expected number of bytes came.
        const bool green = rx_frame != u"previous";
        QCOMPARE(rig->view.rxd, green ? QList<LampColour>{LampColour::Green} : QList<LampColour>{});
        QCOMPARE(rig->port.bytes_waiting(), qsizetype(0));
        // Whatever the fault did to the reply, both requests reached the module whole.
        QCOMPARE(rig->module.received_count(), std::size_t(2));
        // However the wait ended, its timer has nothing left to tick for.
        QVERIFY(!rig->link.Rxd_Timer.isActive());
    }

    void read_refuses_arguments_it_cannot_send_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("reply_length");
        // Negative starts and counts, and reply lengths of 0 or 2, are all to be refused before
        // anything is sent.
        QTest::newRow("start -1") << -1 << 21 << 47;
        QTest::newRow("start -4096") << -4096 << 21 << 47;
        QTest::newRow("count -1") << 0 << -1 << 47;
        QTest::newRow("reply length 2") << 0 << 21 << 2;
        QTest::newRow("reply length 0") << 0 << 21 << 0;
    }
    void read_refuses_arguments_it_cannot_send()
    {
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(int, reply_length);
        QSignalSpy sent(&rig->link, &ModuleLink::frame_sent);

        QVERIFY(!rig->link.Read(1, 3, std::int16_t(start), std::int16_t(count),
                                std::uint8_t(reply_length)));
        // Refusal happens before sending: frame_sent never fires.
        QCOMPARE(sent.count(), 0);
        // A good read behind it: had anything gone out, the module would
        // have seen it first.
        QVERIFY(rig->first_read());
        QCOMPARE(hex_frames(rig->module), QStringList{"01 03 00 00 00 15 84 05"});
    }

    // --- WriteConfig_Value ------------------------------------------------------

    void command_judges_the_reply_data()
    {
        QTest::addColumn<std::optional<Fault>>("fault");
        // Picks the language of the Retry question through the view.
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qrw::LinkTimings>("timings");
        QTest::newRow("echo") << std::optional<Fault>{} << true << true << patient_link_timings;
        // The command accepts any eight bytes, not only an exact echo.
        QTest::newRow("eight bytes, not an echo")
            << std::optional{Fault::wrong_crc()} << true << true << patient_link_timings;
        QTest::newRow("seven bytes")
            << std::optional{Fault::missing_byte()} << true << false << quick_link_timings;
        QTest::newRow("seven bytes, English")
            << std::optional{Fault::missing_byte()} << false << false << quick_link_timings;
        QTest::newRow("nine bytes")
            << std::optional{Fault::extra_byte()} << true << false << quick_link_timings;
        // Default timings, so this row waits out the link's own time-out.
        QTest::newRow("no reply") << std::optional{Fault::silence()} << false << false
                                  << qrw::LinkTimings{};
    }
    void command_judges_the_reply()
    {
        QFETCH(std::optional<Fault>, fault);
        QFETCH(bool, chinese);
        QFETCH(bool, accepted);
        QFETCH(qrw::LinkTimings, timings);
        rig->link.set_timings(timings);
        const qint64 timeout = timings.reply.count();
        rig->view.is_chinese = chinese;
        if (fault)
            rig->module.inject(*fault);
        QElapsedTimer clock;
        clock.start();
        // Stays -1 unless the question is asked; otherwise it holds the milliseconds from the
        // start until the question.
        qint64 asked_after = -1;
        rig->view.messages.on_ask([&](const Message&) { asked_after = clock.elapsed(); });

        // Cancel (the scripted default) gives up.
        QCOMPARE(rig->link.WriteConfig_Value(0, 9, -4096, 0), accepted);
        QCOMPARE(rig->port.bytes_waiting(), qsizetype(0));
        // On a loaded machine the module's thread may take the frame in after
        // a short wait has already run out.
        QTRY_COMPARE(hex_frames(rig->module), QStringList{command_0});
        if (accepted) {
            QVERIFY(rig->view.messages.empty());
            // An accepted echo returns without a question and well before the time-out.
            QVERIFY2(clock.elapsed() < timeout / 2, qPrintable(QString::number(clock.elapsed())));
            return;
        }
        const Message question =
            chinese ? Message{"通讯失败！", "写入错误", Icon::Warning, Buttons::RetryCancel}
                    : Message{"The COM error!", "Error", Icon::Warning, Buttons::RetryCancel};
        QCOMPARE(rig->view.messages.messages(), QList<Message>{question});
        // The question comes only once the full reply time-out has run, within the same
        // 95%-to-+300 ms window as the reads.
        QVERIFY2(asked_after >= timeout * 95 / 100 && asked_after <= timeout + 300,
                 qPrintable(QString::number(asked_after)));
        // The command exchange leaves the lamps to its callers.
        QVERIFY(rig->view.txd.isEmpty() && rig->view.rxd.isEmpty());
    }

    void command_retry_sends_the_same_frame_again()
    {
        // The attempts that get no echo wait the short time-out out; the
        // one that gets it waits patiently.
        rig->link.set_timings(quick_link_timings);
        // every_request keeps the short reply in place for each attempt, not just the first.
        rig->module.inject(Fault::missing_byte(), FaultScope::every_request);
        rig->view.messages.answer({Answer::Retry, Answer::Retry});
        rig->view.messages.on_ask([&](const Message&) {
            // The hook runs while the second question is being asked, so the fault is gone before
            // the Retry it answers sends the third attempt.
            if (rig->view.messages.count() == 2) {
                rig->module.clear_faults(); // the third attempt gets its echo
                rig->link.set_timings(patient_link_timings);
            }
        });

        QVERIFY(rig->link.WriteConfig_Value(0, 9, -4096, 1));
        QCOMPARE(rig->view.messages.count(), 2);
        const QString frame = QStringLiteral("00 09 F0 00 00 01 2E DA");
        // Each Retry resends the same frame: the value 1 gives 00 00 01 and its own check bytes,
        // three times over.
        QCOMPARE(hex_frames(rig->module), QStringList({frame, frame, frame}));

        // Cancel after a failed Retry gives up.
        rig->link.set_timings(quick_link_timings);
        // The received frames and the question count are reset so the second scenario is counted
        // on its own.
        rig->module.clear_received();
        rig->module.inject(Fault::silence(), FaultScope::every_request);
        rig->view.messages.clear();
        rig->view.messages.answer({Answer::Retry, Answer::Cancel});
        // Retry gives a second attempt; Cancel after it ends the exchange with false, so two
        // frames and two questions.
        QVERIFY(!rig->link.WriteConfig_Value(0, 9, -4096, 2));
        QCOMPARE(rig->view.messages.count(), 2);
        QCOMPARE(hex_frames(rig->module),
                 QStringList({"00 09 F0 00 00 02 6E DB", "00 09 F0 00 00 02 6E DB"}));
    }

    // --- Write_Str_Proess ---------------------------------------------------------

    void block_write_echo_waits_until_the_next_exchange()
    {
        qrw::CfgData cfg{};
        cfg[0] = 1;
        // Bytes 12 and 13 show up as E8 03 near the end of the block's fourteen data bytes, after
        // the five-byte header 00 0A F0 00 0E.
        cfg[12] = 0xE8;
        cfg[13] = 0x03;

        QVERIFY(rig->link.Write_Str_Proess(0, 10, -4096, 14, 0, 21, cfg));
        const QString block =
            QStringLiteral("00 0A F0 00 0E 01 00 00 00 00 00 00 00 00 00 00 00 E8 03 C3 09");
        QCOMPARE(hex_frames(rig->module), QStringList{block});
        // The module's 21-byte echo stays unread in the port after the block write returns.
        QCOMPARE(rig->port.bytes_waiting(), qsizetype(21));

        // The echo is discarded before the command goes out, so it does not
        // spoil the 8-byte count.
        QVERIFY(rig->link.WriteConfig_Value(0, 9, -4096, 2));
        QVERIFY(rig->view.messages.empty());
        QCOMPARE(hex_frames(rig->module), QStringList({block, "00 09 F0 00 00 02 6E DB"}));
    }

    // --- one frame at a time ----------------------------------------------------

    void exchange_inside_a_wait_is_refused_data()
    {
        QTest::addColumn<QString>("inner");
        QTest::newRow("Read") << "Read";
        QTest::newRow("WriteConfig_Value") << "WriteConfig_Value";
        QTest::newRow("Write_Str_Proess") << "Write_Str_Proess";
    }
    void exchange_inside_a_wait_is_refused()
    {
        QFETCH(QString, inner);
        const qrw::CfgData cfg{};
        const std::map<QString, std::function<bool()>> exchanges = {
            {"Read", [&] { return rig->link.Read(1, 3, 21, 20, 45); }},
            {"WriteConfig_Value", [&] { return rig->link.WriteConfig_Value(0, 9, -4096, 0); }},
            {"Write_Str_Proess",
             [&] { return rig->link.Write_Str_Proess(0, 10, -4096, 14, 0, 21, cfg); }},
        };
        // The reply comes late enough for the inner exchange to run first, and
        // well inside the time-out.
        rig->module.inject(Fault::delay(80ms));
        std::optional<bool> inner_result;
        QByteArray tx_at_inner;
        // The inner exchange is queued when the outer frame goes out, so it runs from the event
        // processing of the outer wait; inner_result makes it run only once.
        connect(&rig->link, &ModuleLink::frame_sent, this, [&] {
            if (!inner_result) {
                QTimer::singleShot(0, this, [&] {
                    inner_result = exchanges.at(inner)();
                    // Tx_Buffer is taken right after the refused call, to show it still holds the
                    // outer request.
                    tx_at_inner = rig->link.Tx_Buffer;
                });
            }
        });

        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig->first_read());
        const qint64 timeout = rig->link.timings().reply.count();
        QVERIFY2(clock.elapsed() < timeout / 2, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(inner_result.has_value());
        QVERIFY(!*inner_result);
        QCOMPARE(hex(tx_at_inner), QStringLiteral("01 03 00 00 00 15 84 05"));
        QVERIFY(rig->view.messages.empty());
        // Exactly one refusal is counted, and no message comes up for it.
        QCOMPARE(rig->link.statistics().claims_refused, std::uint64_t(1));
        QCOMPARE(rig->link.Rx_Frame.size(), 47);
        QVERIFY(qrw::frame::crc_matches(rig->link.Rx_Frame));
        // Only the outer frame went out: a refused exchange sends nothing.
        QVERIFY(rig->first_read());
        QCOMPARE(hex_frames(rig->module),
                 QStringList({"01 03 00 00 00 15 84 05", "01 03 00 00 00 15 84 05"}));
    }

    // The wait sleeps between events instead of spinning on the port.
    void waiting_does_not_burn_the_processor()
    {
        // Default timings with silence make the read wait out the whole time-out, the longest idle
        // stretch.
        rig->link.set_timings({});
        rig->module.inject(Fault::silence());
        QElapsedTimer clock;
        clock.start();
        const double cpu_before = cpu_ms();
        QVERIFY(!rig->first_read());
        const double cpu = cpu_ms() - cpu_before;
        const auto wall = clock.elapsed();
        // The wall time must fall within the full-wait window of the default time-out.
        QVERIFY2(wall >= 380 && wall <= 700, qPrintable(QString::number(wall)));
        // Less than a quarter of the wall time may go to the processor, which a busy loop polling
        // the port would far exceed.
        QVERIFY2(cpu < 0.25 * double(wall),
                 qPrintable(QStringLiteral("%1 ms of processor in %2 ms").arg(cpu).arg(wall)));
    }
};

// The test needs only a core application, with no windowing system.
QTEST_GUILESS_MAIN(LinkExchangesTest)
#include "tst_link_exchanges.moc"
