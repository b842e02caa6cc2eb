// A soak of the register read: 5100 exchanges with the virtual module over a
// real pseudo-terminal, each with a fault drawn from a seeded mix, in three
// runs of 1700 with seeds of their own (each run can go to a process of its
// own, side by side with the others). Every reply
// whose outcome is known must be judged so (accepted or rejected), the link's
// counters must tally exactly, an accepted reply must be the one to this very
// request, and no failure may reach the caller: no exception, no message.

#include "link/frames.h"
#include "tests/fixtures/link_rig.h"

#include <QRandomGenerator>
#include <QTest>
#include <array>
#include <exception>
#include <map>

using namespace std::chrono_literals;
using qrw::ModuleLink;
using qrw::sim::Fault;

namespace {

enum class Kind { none, wrong_crc, split, silence, extra_byte, missing_byte, late, stray_bytes };

struct KindInfo {
    const char* name;
    int weight;     // share in 1000 draws
    bool accepted;  // what the read must make of such a reply
    bool ends_wait; // the reply, whole, ends the wait before the time-out
};

// The kinds of reply and their shares. A good reply, a wrong CRC and a split
// reply end the wait early, so their exchanges wait patiently (the patient
// test time-out): however late a loaded machine runs the module's thread,
// their reply is judged for what it is, and waiting costs nothing. The other
// kinds wait out the whole reply time-out (a late reply somewhat longer), a
// short one of the soak's own; a reply that came late to them would still be
// rejected. Even so 1% of waits among 1700 exchanges costs about 4 s, and an
// even mix would take over 2 minutes a run. Their shares are kept small so
// that a run takes some ten seconds, while each kind still comes up in every
// run.
// - A split reply comes in two parts with a gap of at most 40 ms: the wait
//   ends when the second part is in, and the reply is accepted.
// - A late reply waits a shorter time-out of its own and comes at least
//   400 ms after it, so that a window thread that a busy machine stalls past
//   its time-out (some 400 ms were seen) still does not find it in time.
// - Stray bytes before the reply, an extra or a missing byte: the count is
//   never exactly the expected one, and the read is rejected.
const std::map<Kind, KindInfo> kinds = {
    {Kind::none, {"none", 860, true, true}},
    {Kind::wrong_crc, {"wrong CRC", 80, false, true}},
    {Kind::split, {"split", 40, true, true}},
    {Kind::silence, {"silence", 4, false, false}},
    {Kind::extra_byte, {"extra byte", 4, false, false}},
    {Kind::missing_byte, {"missing byte", 4, false, false}},
    {Kind::late, {"late", 4, false, false}},
    {Kind::stray_bytes, {"stray bytes", 4, false, false}},
};

// The short time-out of the kinds that wait it out, and the late kind's.
constexpr auto reply_timeout = 200ms;
constexpr auto late_timeout = 100ms;
constexpr auto late_after_timeout = 400ms;

qrw::LinkTimings timings_for(Kind kind)
{
    if (kinds.at(kind).ends_wait)
        return qrw::test::patient_link_timings;
    return {kind == Kind::late ? late_timeout : reply_timeout};
}
constexpr int exchanges = 1700;  // a run
constexpr int reply_length = 47; // registers 0 to 20
constexpr int marker_register = 0;

Kind draw_kind(QRandomGenerator& random)
{
    int pick = int(random.bounded(1000));
    for (const auto& [kind, info] : kinds) {
        if (pick < info.weight)
            return kind;
        pick -= info.weight;
    }
    return Kind::none;
}

// The fault that makes a reply of the kind; the variable parts drawn too.
std::optional<Fault> fault_for(Kind kind, QRandomGenerator& random)
{
    switch (kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::wrong_crc:
        return Fault::wrong_crc();
    case Kind::split:
        return Fault::split_reply(std::chrono::milliseconds(5 + random.bounded(36)));
    case Kind::silence:
        return Fault::silence();
    case Kind::extra_byte:
        return Fault::extra_byte();
    case Kind::missing_byte:
        return Fault::missing_byte();
    case Kind::late:
        return Fault::delay(late_timeout + late_after_timeout +
                            std::chrono::milliseconds(random.bounded(76)));
    case Kind::stray_bytes: {
        QByteArray stray;
        const int n = 1 + int(random.bounded(5));
        for (int i = 0; i < n; ++i)
            stray.append(char(random.bounded(256)));
        return Fault::stray_bytes(stray);
    }
    }
    return std::nullopt;
}

// The register value a reply carries at the marker register.
std::uint16_t marker_of(const QByteArray& reply)
{
    constexpr int data = 3 + 2 * marker_register;
    return std::uint16_t(std::uint8_t(reply[data]) << 8 | std::uint8_t(reply[data + 1]));
}

} // namespace

class FaultSoakTest : public QObject {
    Q_OBJECT

private slots:
    void every_reply_is_judged_and_counted_data()
    {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {418u, 419u, 420u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void every_reply_is_judged_and_counted()
    {
        QFETCH(const quint32, seed);
        qrw::test::LinkRig rig;
        QCOMPARE(rig.open(), qrw::ComError::None);
        auto& [module, view, port, link] = rig;

        QRandomGenerator random(seed);
        std::map<Kind, int> drawn;
        std::uint64_t expected_accepted = 0;
        std::uint64_t expected_rejected = 0;

        for (int i = 0; i < exchanges; ++i) {
            const Kind kind = draw_kind(random);
            const KindInfo& info = kinds.at(kind);
            ++drawn[kind];
            ++(info.accepted ? expected_accepted : expected_rejected);
            const auto where = [&] {
                return QStringLiteral("exchange %1, %2").arg(i).arg(QLatin1String(info.name));
            };

            // Each request gets its own marker, so that a reply to an earlier
            // request cannot pass for this one's.
            const auto marker = std::uint16_t(i);
            module.set_register(marker_register, marker);
            if (const auto fault = fault_for(kind, random))
                module.inject(*fault);
            link.set_timings(timings_for(kind));

            bool accepted = false;
            try {
                accepted = link.Read(1, qrw::frame::read_holding_registers, 0, 21, reply_length);
            } catch (const std::exception& e) {
                QFAIL(qPrintable(where() + QStringLiteral(": exception ") +
                                 QString::fromLocal8Bit(e.what())));
            } catch (...) {
                QFAIL(qPrintable(where() + QStringLiteral(": exception")));
            }
            QVERIFY2(accepted == info.accepted, qPrintable(where()));
            if (accepted) {
                QVERIFY2(marker_of(link.Rx_Frame) == marker, qPrintable(where()));
                QVERIFY2(qrw::frame::crc_matches(link.Rx_Frame), qPrintable(where()));
            }
            QVERIFY2(view.messages.empty(), qPrintable(where()));

            if (kind == Kind::late) {
                // The late reply still comes; it must not meet the next
                // request. It waits in the port until the next read discards
                // it before sending.
                QTRY_COMPARE_WITH_TIMEOUT(port.bytes_waiting(), qsizetype(reply_length), 5000);
            } else {
                QVERIFY2(port.bytes_waiting() == 0, qPrintable(where()));
            }
        }

        for (const auto& [kind, info] : kinds)
            QVERIFY2(drawn[kind] > 0, info.name);
        const ModuleLink::Statistics& stats = link.statistics();
        QCOMPARE(stats.frames_sent, std::uint64_t(exchanges));
        QCOMPARE(stats.replies_accepted, expected_accepted);
        QCOMPARE(stats.replies_rejected, expected_rejected);
        QCOMPARE(stats.claims_refused, std::uint64_t(0));
        // Every request reached the module whole.
        QCOMPARE(module.received_count(), std::size_t(exchanges));
        QVERIFY(port.is_open());
        QVERIFY(view.messages.empty());
        QStringList mix;
        for (const auto& [kind, info] : kinds)
            mix << QStringLiteral("%1 %2").arg(drawn[kind]).arg(QLatin1String(info.name));
        qInfo("%s; %llu accepted, %llu rejected", qPrintable(mix.join(u", ")),
              qulonglong(stats.replies_accepted), qulonglong(stats.replies_rejected));
    }
};

QTEST_GUILESS_MAIN(FaultSoakTest)
#include "tst_fault_soak.moc"
