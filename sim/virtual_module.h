#pragma once
// A simulated QRW418 module on the master side of a pseudo-terminal.
//
// The tool opens the slave side (device_path()) as its serial port. The module
// answers register reads (function 3), the command frames (function 9) and the
// block write (function 10) on its own thread, keeps every frame it receives,
// and can be told to misbehave (faults.h). Every public member is thread-safe.

#include "sim/faults.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qrw::sim {

struct ModuleOptions {
    std::uint8_t address = 1;   // the address that register reads must carry
    double true_voltage = 24.0; // the DC input voltage actually applied, in volts
    bool wire_time = false;     // delay each reply by its time on a 9600-baud 8N2 line
    bool verbose = false;       // print every frame with a timestamp on stderr
};

class VirtualModule {
public:
    static constexpr int register_count = 41; // registers 0 to 40
    static constexpr int coefficient_register = 27;
    static constexpr int input_voltage_register = 3;

    // Opens the pseudo-terminal and starts answering. Throws std::system_error
    // when no pseudo-terminal can be had.
    explicit VirtualModule(ModuleOptions options = {});
    ~VirtualModule();
    VirtualModule(const VirtualModule&) = delete;
    VirtualModule& operator=(const VirtualModule&) = delete;

    // The slave device to open as the serial port (/dev/pts/N); empty while closed.
    QString device_path() const;

    std::uint16_t register_value(int reg) const; // 0 for a register outside 0..40
    std::array<std::uint16_t, register_count> registers() const;
    // Sets a register; outside 0..40 nothing happens. Setting the input voltage
    // register pins it: it no longer follows the true voltage or the coefficient.
    void set_register(int reg, std::uint16_t value);

    double true_voltage() const;
    // Sets the applied voltage and lets the input voltage register follow it again.
    void set_true_voltage(double volts);

    std::uint8_t address() const;
    void set_address(std::uint8_t address);
    void set_wire_time(bool on);
    void set_verbose(bool on);

    void inject(const Fault& fault, FaultScope scope = FaultScope::next_request);
    void clear_faults();

    // Every frame with a good CRC received since the last clear, any address or
    // function, oldest first (the most recent max_kept_frames of them).
    std::vector<QByteArray> received_frames() const;
    // When the module took each of received_frames() off the line.
    std::vector<std::chrono::steady_clock::time_point> received_times() const;
    std::size_t received_count() const;
    void clear_received();
    // Waits until at least count frames were received since the last clear.
    bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const;

    // Closes the pseudo-terminal altogether: the tool's port sees its far side
    // vanish and the device path stops existing. Its number stays taken while
    // this module lives, so no other terminal appears under the old path.
    void close_device();
    // Opens a new pseudo-terminal (closing the present one first) and returns its path.
    // Registers, faults and received frames carry over.
    QString reopen();

    static constexpr std::size_t max_kept_frames = 10000;

private:
    enum class ConfigState { closed, open, block_allowed, block_written };
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        QByteArray bytes;
    };

    void open_device();
    void start_thread();
    void stop_thread();
    void close_fds();
    void run();
    void read_master(bool& master_alive);
    void parse_input(bool flush);
    void handle_frame(const QByteArray& frame);
    QByteArray answer_locked(const QByteArray& frame);
    QByteArray read_reply_locked(const QByteArray& frame);
    void command_locked(std::uint16_t value);
    void block_locked(const QByteArray& frame);
    void schedule_locked(QByteArray reply);
    void send_due();
    void update_measurement_locked();
    void log(const char* what, QByteArrayView bytes) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable frames_changed_;

    // Guarded by mutex_.
    ModuleOptions options_; // its verbose flag lives in verbose_
    std::array<std::uint16_t, register_count> registers_{};
    bool voltage_pinned_ = false;
    ConfigState config_ = ConfigState::closed;
    std::uint16_t block_coefficient_ = 0;
    std::vector<std::pair<Fault, FaultScope>> faults_;
    std::deque<QByteArray> received_;
    std::deque<std::chrono::steady_clock::time_point> received_at_;
    std::size_t received_total_ = 0;
    QString path_;

    // Owned by the module thread while it runs.
    QByteArray input_;
    std::chrono::steady_clock::time_point last_input_{};
    std::deque<Outgoing> outgoing_;

    int master_ = -1;
    int slave_ = -1;
    std::vector<int> retired_slaves_; // kept open so that their numbers stay taken
    int wake_[2] = {-1, -1};
    std::atomic<bool> verbose_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace qrw::sim
