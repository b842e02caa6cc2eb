// The configuration read-back through the real window, against virtual
// modules: what goes on the wire, what the operator is told, what happens to
// the window and its timers, when a port choice runs it at all, and how it
// takes the line over from a poll read that is waiting.

#include "link/frames.h"
#include "tests/fixtures/window_rig.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <utility>

using namespace std::chrono_literals;
using qrw::Answer;
using qrw::Buttons;
using qrw::Icon;
using qrw::MainWindow;
using qrw::Message;
using qrw::sim::Fault;
using qrw::sim::FaultScope;
using qrw::sim::VirtualModule;
using qrw::test::hex_frames;
using qrw::test::WindowRig;

Q_DECLARE_METATYPE(Fault)

namespace {

// A read-back text: the blanks around it, then CR LF.
QString padded(int leading, const QString& text, int trailing)
{
    return QString(leading, u' ') + text + QString(trailing, u' ') + QStringLiteral("\r\n");
}

const Message completion{padded(5, QStringLiteral("读配置完成！"), 5), QStringLiteral("完成"),
                         Icon::None, Buttons::Ok};
const Message no_reply_question{padded(6, QStringLiteral("通讯不能正常连接！"), 11),
                                QStringLiteral("通讯失败"), Icon::Warning, Buttons::RetryCancel};
const Message coefficient_question{padded(4, QStringLiteral("读配置错误！"), 13),
                                   QStringLiteral("读配置错误"), Icon::Warning,
                                   Buttons::RetryCancel};

const QString request_address_1 = QStringLiteral("01 03 00 15 00 14 54 01");

// The window as the operator sees it while a message is up.
struct Seen {
    Message message;
    bool window_enabled;
    bool poll_running;
    bool clock_running;
    std::size_t frames; // requests the module at the chosen port had received
    qint64 ms;          // since the port was chosen
};

// A rig whose start-up opened no port: the modules' ports were held by
// another program then, and are free now. The read-back waits the short test
// time unless the rig is asked for the tool's own timings.
class ReadBackRig : public WindowRig {
public:
    explicit ReadBackRig(std::initializer_list<int> coms, bool real_timings = false)
    {
        if (real_timings)
            use_real_timings();
        for (int com : coms)
            add_held_module(com);
        start();
        holders.clear();
    }

    MainWindow& w() { return *window; }
    // The whole wait of one read-back exchange, in ms.
    qint64 attempt_wait() const { return window->calibration_timings().read_back.count(); }

    // The operator picks COM`com` in the port list.
    void choose(int com)
    {
        chosen_com = com;
        clock.start();
        if (!qrw::test::choose_port(*window, com))
            qFatal("COM%d is not in the port list", com);
    }

    // Records the window at every message.
    void watch()
    {
        messages.on_ask([this](const Message& message) {
            seen.push_back({message, window->isEnabled(), window->Sample_Timer.isActive(),
                            window->PCTime_Timer.isActive(), module(chosen_com).received_count(),
                            clock.elapsed()});
        });
    }

    bool back_to_normal()
    {
        return window->isEnabled() && qrw::test::poll_running(*window) &&
               window->PCTime_Timer.isActive() && window->PCTime_Timer.interval() == 1000;
    }

    int chosen_com = 0;
    QElapsedTimer clock;
    std::vector<Seen> seen;
};

QList<Message> messages_of(const std::vector<Seen>& seen)
{
    QList<Message> out;
    for (const Seen& s : seen)
        out << s.message;
    return out;
}

QList<std::size_t> frames_at(const std::vector<Seen>& seen)
{
    QList<std::size_t> out;
    for (const Seen& s : seen)
        out << s.frames;
    return out;
}

} // namespace

class LinkReadBackTest : public QObject {
    Q_OBJECT

private slots:
    void reads_the_coefficient_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("address_text");
        QTest::addColumn<int>("module_address");
        QTest::addColumn<int>("register_27");
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("real_timings");
        QTest::newRow("address 1") << false << "1" << 1 << 0x03E8 << request_address_1 << true;
        QTest::newRow("English window") << true << "1" << 1 << 0x03E8 << request_address_1 << false;
        QTest::newRow("address 2")
            << false << "2" << 2 << 0x03E8 << "02 03 00 15 00 14 54 32" << false;
        QTest::newRow("largest coefficient")
            << false << "1" << 1 << 0x7FFF << request_address_1 << false;
    }
    void reads_the_coefficient()
    {
        QFETCH(bool, english);
        QFETCH(QString, address_text);
        QFETCH(int, module_address);
        QFETCH(int, register_27);
        QFETCH(QString, request);
        QFETCH(bool, real_timings);
        ReadBackRig rig({3}, real_timings);
        const qint64 wait = rig.attempt_wait();
        VirtualModule& module = rig.module(3);
        module.set_address(std::uint8_t(module_address));
        module.set_register(VirtualModule::coefficient_register, std::uint16_t(register_27));
        rig.w().ui().Soft_ADDR_TextBox->setText(address_text);
        if (english)
            qrw::test::choose_english(rig.w());
        QCOMPARE(rig.w().chinese(), !english);
        rig.watch();
        QList<qint64> sent_ns;
        connect(&rig.w().link(), &qrw::ModuleLink::frame_sent, this,
                [&] { sent_ns << rig.clock.nsecsElapsed(); });

        rig.choose(3);

        // Two exchanges, each waiting its whole 500 ms (at the tool's own
        // timings) though the module answers at once; the outcome of the
        // second is told.
        QCOMPARE(hex_frames(module), QStringList({request, request}));
        QCOMPARE(rig.w().Cal_Coef, std::int16_t(register_27));
        QCOMPARE(messages_of(rig.seen), QList<Message>{completion});
        const Seen& at = rig.seen.front();
        QVERIFY2(at.ms >= 2 * wait * 95 / 100 && at.ms <= 2 * wait + 500,
                 qPrintable(QString::number(at.ms)));
        // The second request goes out one whole wait after the first. Timed
        // where the tool sends: the module's thread, run late on a loaded
        // machine, may take either request in late and so shorten or stretch
        // the gap it sees. The margin above holds a stalled processor (some
        // 400 ms were seen) and stays below a second wait.
        QCOMPARE(sent_ns.size(), 2);
        const qint64 apart = (sent_ns[1] - sent_ns[0]) / 1'000'000;
        QVERIFY2(apart >= wait * 95 / 100 && apart <= wait + 400,
                 qPrintable(QString::number(apart)));
        QVERIFY(!at.window_enabled);
        QVERIFY(!at.poll_running && !at.clock_running);
        QVERIFY(rig.back_to_normal());
        QVERIFY(rig.w().ports().Port_Ready);
    }

    // A coefficient of 32768 or more is refused at once, without the second
    // exchange; Retry makes exactly one exchange and asks again.
    void refused_coefficient()
    {
        ReadBackRig rig({3});
        rig.module(3).set_register(VirtualModule::coefficient_register, 0x8000);
        rig.w().Cal_Coef = 1234;
        rig.messages.answer(Answer::Retry); // then Cancel
        rig.watch();

        rig.choose(3);

        QCOMPARE(messages_of(rig.seen),
                 QList<Message>({coefficient_question, coefficient_question}));
        QCOMPARE(frames_at(rig.seen), QList<std::size_t>({1, 2}));
        QVERIFY(!rig.seen.front().window_enabled);
        QCOMPARE(rig.w().Cal_Coef, std::int16_t(1234));
        QVERIFY(rig.back_to_normal());
    }

    void no_reply_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("rejected_frame_kept");
        QTest::addColumn<bool>("real_timings");
        QTest::newRow("no module") << Fault::silence() << false << true;
        QTest::newRow("46 bytes") << Fault::extra_byte() << false << false;
        QTest::newRow("44 bytes") << Fault::missing_byte() << false << false;
        QTest::newRow("wrong CRC") << Fault::wrong_crc() << true << false;
    }
    void no_reply()
    {
        QFETCH(Fault, fault);
        QFETCH(bool, rejected_frame_kept);
        QFETCH(bool, real_timings);
        ReadBackRig rig({3}, real_timings);
        const qint64 wait = rig.attempt_wait();
        rig.module(3).inject(fault, FaultScope::every_request);
        rig.w().Cal_Coef = 1234;
        const QByteArray previous("an earlier reply");
        rig.w().link().Rx_Frame = previous;
        rig.messages.answer(Answer::Retry); // then Cancel
        rig.watch();

        rig.choose(3);

        // Two exchanges before the question, one more after Retry.
        QCOMPARE(messages_of(rig.seen), QList<Message>({no_reply_question, no_reply_question}));
        QCOMPARE(frames_at(rig.seen), QList<std::size_t>({2, 3}));
        const qint64 asked_at = rig.seen.front().ms;
        QVERIFY2(asked_at >= 2 * wait * 95 / 100 && asked_at <= 2 * wait + 500,
                 qPrintable(QString::number(asked_at)));
        QVERIFY(!rig.seen.front().window_enabled);
        QCOMPARE(rig.w().Cal_Coef, std::int16_t(1234));
        const QByteArray& rx = rig.w().link().Rx_Frame;
        if (rejected_frame_kept) {
            QCOMPARE(rx.size(), 45);
            QVERIFY(!qrw::frame::crc_matches(rx));
            QCOMPARE(rx.mid(15, 2), QByteArray("\x03\xE8", 2)); // register 27 as sent
        } else {
            QCOMPARE(rx, previous);
        }
        // Cancel: the window is back and the poll and the clock run again.
        QVERIFY(rig.back_to_normal());
    }

    // The first exchange's coefficient stays when the second gets no reply.
    void second_exchange_without_reply()
    {
        ReadBackRig rig({3});
        VirtualModule& module = rig.module(3);
        module.set_register(VirtualModule::coefficient_register, 1111);
        QTimer silence_after_first;
        connect(&silence_after_first, &QTimer::timeout, this, [&] {
            if (module.received_count() >= 1) {
                module.inject(Fault::silence());
                silence_after_first.stop();
            }
        });
        silence_after_first.start(10);
        rig.watch();

        rig.choose(3);

        QCOMPARE(messages_of(rig.seen), QList<Message>{no_reply_question});
        QCOMPARE(frames_at(rig.seen), QList<std::size_t>{2});
        QCOMPARE(rig.w().Cal_Coef, std::int16_t(1111));
    }

    void runs_only_on_the_first_choice()
    {
        ReadBackRig rig({3});
        rig.choose(3);
        QCOMPARE(rig.messages.texts(), QStringList{completion.text});
        QTRY_VERIFY(rig.module(3).received_count() > 2); // the poll runs

        const std::size_t frames = rig.module(3).received_count();
        rig.choose(3);
        // The read-back would have run, with its message, before the choice
        // returned.
        QCOMPARE(rig.module(3).received_count(), frames);
        QCOMPARE(rig.messages.count(), 1);
        QVERIFY(rig.back_to_normal());
    }

    void com1_choice_leaves_it_for_a_later_choice()
    {
        ReadBackRig rig({1, 3});
        rig.choose(1);
        QVERIFY(rig.messages.empty());
        QCOMPARE(rig.module(1).received_count(), std::size_t(0));
        QVERIFY(!rig.w().ports().Port_Ready);
        QVERIFY(rig.back_to_normal());
        QTRY_VERIFY(rig.module(1).received_count() > 0); // the poll runs on COM1

        rig.choose(3);
        QCOMPARE(rig.messages.texts(), QStringList{completion.text});
        QCOMPARE(hex_frames(rig.module(3)), QStringList({request_address_1, request_address_1}));
        QVERIFY(rig.w().ports().Port_Ready);
    }

    // A port choice handled inside a poll read's wait runs the read-back
    // there: its exchanges run undisturbed, and the poll read ends without a
    // reply afterwards.
    void takes_the_line_over_from_a_waiting_poll()
    {
        ReadBackRig rig({1, 3});
        const qint64 wait = rig.attempt_wait();
        rig.module(1).inject(Fault::silence(), FaultScope::every_request);
        rig.module(3).set_register(VirtualModule::coefficient_register, 1111);
        MainWindow& w = rig.w();
        rig.choose(1);

        bool chosen = false;
        connect(&w.link(), &qrw::ModuleLink::frame_sent, this, [&] {
            if (!std::exchange(chosen, true))
                QTimer::singleShot(0, this, [&] { rig.choose(3); });
        });
        std::uint64_t poll_ticks_at_message = 1;
        bool exchange_open_at_message = false;
        std::int16_t coefficient_at_message = 0;
        QStringList frames_at_message;
        rig.messages.on_ask([&](const Message&) {
            const auto& s = w.poll().statistics();
            poll_ticks_at_message = s.ticks_completed + s.ticks_failed;
            exchange_open_at_message = w.link().exchange_in_progress();
            coefficient_at_message = w.Cal_Coef;
            frames_at_message = hex_frames(rig.module(3));
        });

        QTRY_COMPARE_WITH_TIMEOUT(rig.messages.count(), 1, 5000);
        QCOMPARE(rig.messages.last(), completion);
        const qint64 done_at = rig.clock.elapsed();
        QVERIFY2(done_at >= 2 * wait * 95 / 100 && done_at <= 2 * wait + 600,
                 qPrintable(QString::number(done_at)));
        // The poll tick was still waiting underneath.
        QCOMPARE(poll_ticks_at_message, std::uint64_t(0));
        QVERIFY(exchange_open_at_message);
        QCOMPARE(frames_at_message, QStringList({request_address_1, request_address_1}));
        QCOMPARE(coefficient_at_message, std::int16_t(1111));

        // Then the interrupted poll read ends without a reply, and the poll
        // goes on at the new port.
        QTRY_COMPARE(w.poll().statistics().ticks_failed, std::uint64_t(1));
        QCOMPARE(hex_frames(rig.module(1)), QStringList{"01 03 00 00 00 15 84 05"});
        QTRY_VERIFY(w.poll().statistics().ticks_completed > 0);
        QCOMPARE(w.poll().statistics().ticks_failed, std::uint64_t(1));
        QVERIFY(rig.back_to_normal());
    }
};

QTEST_MAIN(LinkReadBackTest)
#include "tst_link_read_back.moc"
