#pragma once
// Faults that the virtual module can put into its replies, so that tests can
// drive every failure path of the tool over a real serial line.
//
// A fault is injected for the next request only or for every request. It acts
// on a request that the module answers (a frame with a good CRC that is meant
// for it); frames it ignores do not use a one-shot fault up. A register
// override is used up only by a read that covers its register.

#include <QByteArray>
#include <chrono>
#include <cstdint>
#include <utility>

namespace qrw::sim {

enum class FaultKind : std::uint8_t {
    silence,           // no reply at all
    wrong_crc,         // both CRC bytes of the reply inverted
    extra_byte,        // the reply followed by one byte 00
    missing_byte,      // the reply without its last byte
    split_reply,       // the first half of the reply, a gap of `time`, then the rest
    delay,             // the whole reply `time` late
    stray_bytes,       // `bytes` sent just before the reply
    register_override, // register `reg` reads as `value`; the register itself is unchanged
};

enum class FaultScope : std::uint8_t {
    next_request,
    every_request,
};

struct Fault {
    FaultKind kind = FaultKind::silence;
    std::chrono::milliseconds time{0}; // gap of split_reply, delay of delay
    QByteArray bytes;                  // what stray_bytes sends
    int reg = 0;                       // register_override
    std::uint16_t value = 0;           // register_override

    static Fault silence() { return of(FaultKind::silence); }
    static Fault wrong_crc() { return of(FaultKind::wrong_crc); }
    static Fault extra_byte() { return of(FaultKind::extra_byte); }
    static Fault missing_byte() { return of(FaultKind::missing_byte); }
    static Fault split_reply(std::chrono::milliseconds gap)
    {
        Fault f = of(FaultKind::split_reply);
        f.time = gap;
        return f;
    }
    static Fault delay(std::chrono::milliseconds time)
    {
        Fault f = of(FaultKind::delay);
        f.time = time;
        return f;
    }
    static Fault stray_bytes(QByteArray bytes = QByteArray("\xFF\x00\x55", 3))
    {
        Fault f = of(FaultKind::stray_bytes);
        f.bytes = std::move(bytes);
        return f;
    }
    static Fault register_override(int reg, std::uint16_t value)
    {
        Fault f = of(FaultKind::register_override);
        f.reg = reg;
        f.value = value;
        return f;
    }

private:
    static Fault of(FaultKind kind)
    {
        Fault f;
        f.kind = kind;
        return f;
    }
};

// The byte that extra_byte appends.
inline constexpr char extra_byte_value = '\x00';

} // namespace qrw::sim
