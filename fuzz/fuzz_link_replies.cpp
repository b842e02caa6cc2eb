// The link's own wait for a reply and its judgement, fed any reply bytes in
// any arrival pattern. The harness holds the far end of a pseudo-terminal on
// which the link's port is open; when the link has sent its request, the
// harness writes the reply in chunks, each as soon as the port has read the
// one before, and after the last one ends the wait the way the reply timer
// does (its tick sets Rx_Timeout).
//
// Checked, for every exchange (the two poll reads, the command frame, the
// block write): the exchange ends (no hang) with exactly one Tx and one Rx
// event; its boolean result is its outcome's; the Rx event shows a prefix of
// what was written and re-judging those bytes gives the same outcome; and a
// read that accepts leaves in Rx_Frame a whole reply with a good CRC that
// answers its request (address, function code, byte count).
//
// Input: byte 0 picks the exchange, byte 1 the module address of a read,
// byte 2 the number of chunks (1 to 8), then one length byte per chunk but the
// last (1 to 64 bytes each); the rest is the reply stream.

#include "fuzz_check.h"
#include "link/com1.h"
#include "link/exchange_outcome.h"
#include "link/frames.h"
#include "link/module_link.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace qrw;
using namespace qrw::fuzz;

namespace {

class QuietView : public LinkView {
public:
    void set_txd_lamp(LampColour) override {}
    void set_rxd_lamp(LampColour) override {}
    Answer ask(const Message&) override { return Answer::Cancel; }
    bool chinese() const override { return false; }
};

class EventLog : public LinkObserver {
public:
    void frame_event(const FrameEvent& event) override { events.append(event); }
    QList<FrameEvent> events;
};

struct Rig {
    int master = -1;
    int slave = -1; // keeps the line alive
    QuietView view;
    Com1* port = nullptr;
    ModuleLink* link = nullptr;
    EventLog log;
};

Rig* rig = nullptr;

// The chunks still to write and whether the exchange is waiting for them.
QList<QByteArray> chunks;
qsizetype written = 0;
bool feeding = false;
unsigned round_number = 0; // a timer left from an earlier round does nothing

void drain_master()
{
    char buffer[512];
    while (::read(rig->master, buffer, sizeof buffer) > 0) {
    }
}

void end_wait()
{
    QTimer::singleShot(0, rig->link, [round = round_number] {
        if (feeding && round == round_number)
            rig->link->Rx_Timeout = true;
    });
}

void write_next()
{
    if (!feeding)
        return;
    if (chunks.isEmpty()) {
        end_wait();
        return;
    }
    const QByteArray chunk = chunks.takeFirst();
    // The pseudo-terminal may for a moment take less than a chunk (its
    // buffers are handed on by the kernel's own worker); what it does not take
    // now it must take within a second, or the line has stopped.
    qsizetype sent = 0;
    while (sent < chunk.size()) {
        const ssize_t n =
            ::write(rig->master, chunk.constData() + sent, std::size_t(chunk.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        const int error = errno;
        int pending = -1;
        ::ioctl(rig->slave, FIONREAD, &pending);
        const std::string state = "write gave " + std::to_string(n) + ", errno " +
                                  std::to_string(error) + ", " + std::to_string(pending) +
                                  " bytes wait on the port's side";
        QRW_FUZZ_CHECK(n < 0 && (error == EAGAIN || error == EINTR), state);
        pollfd room{rig->master, POLLOUT, 0};
        QRW_FUZZ_CHECK(::poll(&room, 1, 1000) > 0, "the line takes no more bytes: " + state);
    }
    written += sent;
    if (chunks.isEmpty())
        end_wait();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    rig = new Rig; // lives as long as the process
    rig->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QRW_FUZZ_CHECK(rig->master >= 0 && ::grantpt(rig->master) == 0 && ::unlockpt(rig->master) == 0,
                   "pseudo-terminal");
    char name[128];
    QRW_FUZZ_CHECK(::ptsname_r(rig->master, name, sizeof name) == 0, "ptsname");
    rig->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    QRW_FUZZ_CHECK(rig->slave >= 0, "open slave");
    termios tio{};
    ::tcgetattr(rig->slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(rig->slave, TCSANOW, &tio);
    ::fcntl(rig->master, F_SETFL, ::fcntl(rig->master, F_GETFL) | O_NONBLOCK);

    PortMap map;
    map.set_device(1, QString::fromLocal8Bit(name));
    rig->port = new Com1(map);
    QRW_FUZZ_CHECK(rig->port->set_comm_port(1) == ComError::None &&
                       rig->port->open() == ComError::None &&
                       rig->port->apply_settings(u"9600,n,8,2") == ComError::None,
                   "open the port");
    // The port's lock file names this process; a run that ends (its time up,
    // or a merge pass) closes the port so that no stale lock is left for a
    // later holder of the same pseudo-terminal number.
    std::atexit([] { rig->port->close(); });
    rig->link = new ModuleLink(*rig->port, rig->view);
    // A reply longer than the one expected, or one the read buffer cannot
    // hold, is only judged when the wait runs out; short waits keep the
    // inputs coming. What is judged is what had arrived by then, so the
    // checks below hold for any wait.
    LinkTimings timings;
    timings.reply = 50ms;
    timings.block_reply = 100ms;
    rig->link->set_timings(timings);
    rig->link->add_observer(&rig->log);
    QObject::connect(rig->link, &ModuleLink::frame_sent, rig->link, [] {
        QTimer::singleShot(0, rig->link, [round = round_number] {
            if (round == round_number)
                write_next();
        });
    });
    QObject::connect(&rig->port->serial_port(), &QSerialPort::readyRead, rig->link, [] {
        const qsizetype waiting = rig->port->bytes_waiting();
        if (waiting >= Com1::read_buffer_size) {
            // A full read buffer switches reading off: the port takes in
            // nothing more this exchange, so the rest goes onto the line at
            // once and the wait ends the way the reply timer would end it.
            while (feeding && !chunks.isEmpty())
                write_next();
        } else if (waiting >= written) {
            write_next();
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || size > 1024)
        return 0;
    const int kind = data[0] % 4;
    const std::uint8_t address = data[1];
    const int chunk_count = 1 + data[2] % 8;
    std::size_t at = 3;
    QList<int> lengths;
    for (int i = 0; i + 1 < chunk_count && at < size; ++i)
        lengths.append(1 + data[at++] % 64);
    const QByteArray stream(reinterpret_cast<const char*>(data + at), qsizetype(size - at));

    chunks.clear();
    qsizetype pos = 0;
    for (int length : lengths) {
        if (pos >= stream.size())
            break;
        chunks.append(stream.mid(pos, length));
        pos += length;
    }
    if (pos < stream.size())
        chunks.append(stream.mid(pos));

    rig->log.events.clear();
    ++round_number;
    written = 0;
    feeding = true;
    bool result = false;
    int expected = 0;
    ReplyContent content = ReplyContent::NotExamined;
    CfgData cfg{};
    switch (kind) {
    case 0:
        result = rig->link->Read(address, 3, 0, 21, 47);
        expected = 47;
        content = ReplyContent::Examined;
        break;
    case 1:
        result = rig->link->Read(address, 3, 21, 20, 45);
        expected = 45;
        content = ReplyContent::Examined;
        break;
    case 2:
        result = rig->link->WriteConfig_Value(0, 9, -4096, 1);
        expected = 8;
        break;
    default:
        result = rig->link->Write_Str_Proess(0, 10, -4096, 14, 0, 21, cfg);
        expected = 21;
        break;
    }
    feeding = false;
    drain_master();
    const std::string what = "kind " + std::to_string(kind) + ", stream " + hex(stream);

    const OutcomeDetail& outcome = rig->link->last_outcome();
    QRW_FUZZ_CHECK(result == outcome.accepted(), what);
    QRW_FUZZ_CHECK(rig->log.events.size() == 2, what);
    const FrameEvent& tx = rig->log.events[0];
    const FrameEvent& rx = rig->log.events[1];
    QRW_FUZZ_CHECK(tx.direction == FrameEvent::Direction::Tx && tx.outcome.accepted(), what);
    QRW_FUZZ_CHECK(rx.direction == FrameEvent::Direction::Rx && rx.request == tx.bytes, what);
    QRW_FUZZ_CHECK(rx.outcome == outcome, what);
    QRW_FUZZ_CHECK(stream.startsWith(rx.bytes), what + ", seen " + hex(rx.bytes));

    OutcomeDetail again = judge_reply(rx.request, rx.bytes, expected, content);
    if (again.outcome == ExchangeOutcome::Timeout)
        again.timeout_ms = outcome.timeout_ms;
    QRW_FUZZ_CHECK(again == outcome, what + ", seen " + hex(rx.bytes));

    if (result && content == ReplyContent::Examined) {
        const QByteArray& reply = rig->link->Rx_Frame;
        QRW_FUZZ_CHECK(reply.size() == expected && frame::crc_matches(reply), what);
        QRW_FUZZ_CHECK(std::uint8_t(reply[0]) == address && reply[1] == 3 &&
                           std::uint8_t(reply[2]) == expected - 5,
                       what);
    }
    if (result)
        QRW_FUZZ_CHECK(rx.bytes.size() == expected, what);
    return 0;
}
