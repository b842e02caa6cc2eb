// bench_exchange: the poll's first register read (registers 0 to 20, a
// 47-byte reply) done N times by ModuleLink::Read and N times by a minimal
// blocking reader on libmodbus, against one virtual module that runs in a
// child process without wire-time emulation, in R rounds. Prints the time
// per exchange (median and 99th percentile, call to return) and the CPU time
// this process spends per exchange, for both, and how ours compares: the
// CPU ratio of each round, their median and their spread, since one round
// on a busy machine may land anywhere in a wide range.
//
//   bench_exchange [--count N] [--rounds R] [--only ours|reference]

#include "bench/bench_kit.h"
#include "link/com1.h"
#include "link/frames.h"
#include "link/module_link.h"

#include <QCoreApplication>
#include <cstring>
#include <modbus.h>

namespace {

using namespace qrw::bench;

constexpr int first_register = 0;
constexpr int register_count = 21; // registers 0 to 20
constexpr int reply_length = qrw::frame::read_reply_length(register_count);
constexpr int slave_address = 1;
constexpr int warm_up = 50;
constexpr int block = 100;             // exchanges of one reader before the other takes its turn
constexpr double cpu_ratio_goal = 1.5; // ours / reference, median of the rounds

// The link's view: no lamps, no operator.
class QuietView : public qrw::LinkView {
public:
    void set_txd_lamp(qrw::LampColour) override {}
    void set_rxd_lamp(qrw::LampColour) override {}
    qrw::Answer ask(const qrw::Message&) override
    {
        ++questions;
        return qrw::Answer::Cancel;
    }
    bool chinese() const override { return false; }
    int questions = 0;
};

struct Run {
    std::vector<double> call_ms;    // call to return
    std::vector<double> written_ms; // request written to reply accepted (ours only)
    double cpu_ms = 0;              // process CPU over the counted exchanges
    double wall_ms = 0;
    int failures = 0;
};

// Adds `count` exchanges done by `exchange` to the run; `written` is where the
// reader notes when its request went out (ours only).
template <typename Exchange>
void measure(Run& run, int count, Exchange exchange, const Clock::time_point* written)
{
    const double cpu0 = process_cpu_ms();
    const auto wall0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const bool ok = exchange();
        const auto end = Clock::now();
        if (!ok) {
            ++run.failures;
            continue;
        }
        run.call_ms.push_back(ms_between(start, end));
        if (written)
            run.written_ms.push_back(ms_between(*written, end));
    }
    run.wall_ms += ms_between(wall0, Clock::now());
    run.cpu_ms += process_cpu_ms() - cpu0;
}

// Our reader: the module link over the serial control, as the poll uses them.
class OurReader {
public:
    explicit OurReader(const std::string& device) : com1_(map_for(device)), link_(com1_, view_)
    {
        if (com1_.set_comm_port(1) != qrw::ComError::None || com1_.open() != qrw::ComError::None ||
            com1_.apply_settings(u"9600,n,8,2") != qrw::ComError::None) {
            std::fprintf(stderr, "bench_exchange: cannot open %s\n", device.c_str());
            std::exit(1);
        }
        QObject::connect(&link_, &qrw::ModuleLink::frame_sent, [this] { written = Clock::now(); });
    }
    bool read()
    {
        return link_.Read(slave_address, qrw::frame::read_holding_registers, first_register,
                          register_count, reply_length) &&
               view_.questions == 0;
    }
    Clock::time_point written;

private:
    static qrw::PortMap map_for(const std::string& device)
    {
        qrw::PortMap map;
        map.set_device(1, QString::fromStdString(device));
        return map;
    }
    QuietView view_;
    qrw::Com1 com1_;
    qrw::ModuleLink link_;
};

// The reference: a minimal blocking reader on libmodbus.
class ReferenceReader {
public:
    explicit ReferenceReader(const std::string& device)
        : ctx_(modbus_new_rtu(device.c_str(), 9600, 'N', 8, 2))
    {
        if (!ctx_ || modbus_set_slave(ctx_, slave_address) != 0 || modbus_connect(ctx_) != 0) {
            std::fprintf(stderr, "bench_exchange: libmodbus cannot open %s: %s\n", device.c_str(),
                         modbus_strerror(errno));
            std::exit(1);
        }
        // The same reply time-out as the link's register read.
        modbus_set_response_timeout(ctx_, 0, 400000);
    }
    ~ReferenceReader()
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    ReferenceReader(const ReferenceReader&) = delete;
    ReferenceReader& operator=(const ReferenceReader&) = delete;
    bool read()
    {
        return modbus_read_registers(ctx_, first_register, register_count, values_) ==
               register_count;
    }

private:
    modbus_t* ctx_;
    std::uint16_t values_[register_count]{};
};

void usage()
{
    std::fprintf(stderr,
                 "usage: bench_exchange [--count N] [--rounds R] [--only ours|reference]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int count = 2000;
    int rounds = 5;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--count" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            usage();
    }
    if (count < 1 || rounds < 1 || (!only.empty() && only != "ours" && only != "reference"))
        usage();

    const std::string load_at_start = load_average();
    SimProcess sim(QRW418_SIM_PATH);
    std::printf(
        "bench_exchange: %d rounds of %d reads of registers 0..20 (47-byte replies) from %s\n",
        rounds, count, sim.device_path().c_str());

    FigureTable table(
        format("Register read, %d rounds of %d exchanges, no wire time", rounds, count));
    const bool do_ours = only != "reference";
    const bool do_reference = only != "ours";
    // Both readers hold the line open; they take turns in blocks so that both
    // see the same load on the machine.
    std::optional<OurReader> our_reader;
    std::optional<ReferenceReader> reference_reader;
    if (do_ours)
        our_reader.emplace(sim.device_path());
    if (do_reference)
        reference_reader.emplace(sim.device_path());
    for (int i = 0; i < warm_up; ++i) {
        if (do_ours)
            (void)our_reader->read();
        if (do_reference)
            (void)reference_reader->read();
    }
    Run ours;
    Run reference;
    std::vector<double> ratios; // CPU per exchange, ours / reference, a round each
    for (int round = 0; round < rounds; ++round) {
        const double ours_before = ours.cpu_ms;
        const double reference_before = reference.cpu_ms;
        for (int done = 0; done < count; done += block) {
            const int n = std::min(block, count - done);
            if (do_ours)
                measure(
                    ours, n, [&] { return our_reader->read(); }, &our_reader->written);
            if (do_reference)
                measure(
                    reference, n, [&] { return reference_reader->read(); }, nullptr);
        }
        const double ours_round = ours.cpu_ms - ours_before;
        const double reference_round = reference.cpu_ms - reference_before;
        if (do_ours && do_reference && reference_round > 0) {
            ratios.push_back(ours_round / reference_round);
            std::printf("  round %d: CPU per exchange %.1f us / %.1f us = %.2f\n", round + 1,
                        ours_round * 1e3 / count, reference_round * 1e3 / count, ratios.back());
            std::fflush(stdout);
        }
    }

    const std::string load_at_end = load_average();
    const int total = count * rounds;
    const double ours_cpu = ours.cpu_ms / total;
    const double ref_cpu = reference.cpu_ms / total;
    const double ours_median = median(ours.call_ms);
    const double ref_median = median(reference.call_ms);
    if (do_ours) {
        table.add("ours: failed exchanges", format("%d", ours.failures), "0", ours.failures == 0);
        table.add("ours: median, call to return", format("%.3f ms", ours_median));
        table.add("ours: p99, call to return", format("%.3f ms", percentile(ours.call_ms, 0.99)));
        table.add("ours: median, request written to reply",
                  format("%.3f ms", median(ours.written_ms)));
        table.add("ours: p99, request written to reply",
                  format("%.3f ms", percentile(ours.written_ms, 0.99)));
        table.add("ours: CPU per exchange", format("%.1f us", ours_cpu * 1e3));
        table.add("ours: wall time of the run", format("%.0f ms", ours.wall_ms));
    }
    if (do_reference) {
        table.add("reference: failed exchanges", format("%d", reference.failures), "0",
                  reference.failures == 0);
        table.add("reference: median, call to return", format("%.3f ms", ref_median));
        table.add("reference: p99, call to return",
                  format("%.3f ms", percentile(reference.call_ms, 0.99)));
        table.add("reference: CPU per exchange", format("%.1f us", ref_cpu * 1e3));
        table.add("reference: wall time of the run", format("%.0f ms", reference.wall_ms));
    }
    if (do_ours && do_reference) {
        const double ratio = median(ratios);
        table.add("CPU per exchange, ours / reference: median of the rounds", format("%.2f", ratio),
                  format("<= %.2f", cpu_ratio_goal), !ratios.empty() && ratio <= cpu_ratio_goal);
        table.add("CPU per exchange, ours / reference: lowest .. highest round",
                  format("%.2f .. %.2f", percentile(ratios, 0.0), percentile(ratios, 1.0)));
        table.add("CPU per exchange, ours / reference: all rounds together",
                  format("%.2f", ref_cpu > 0 ? ours_cpu / ref_cpu : 0.0));
        table.add("median, ours / reference",
                  format("%.2f", ref_median > 0 ? ours_median / ref_median : 0.0));
        table.add("median, ours - reference", format("%+.3f ms", ours_median - ref_median),
                  "<= +0.500 ms", ours_median <= ref_median + 0.5);
        table.add("p99, ours / reference",
                  format("%.2f", percentile(ours.call_ms, 0.99) /
                                     std::max(1e-9, percentile(reference.call_ms, 0.99))));
    }
    table.add("load average (1, 5, 15 min) at start / end", load_at_start + " / " + load_at_end);
    table.print();
    return table.all_met() ? 0 : 1;
}
