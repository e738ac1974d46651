// The built-in simulator as a serial line in real time: a
// kv::sim::Simulator fed with a steady clock in microseconds, and the
// rate of the host's port. The host libraries wrap it in their port
// backend; every call may come from any thread, and one lock serialises
// them for the simulator, which is not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "sim/simulator.h"
#include "vexon/pelkor_host.h"

namespace kv::builtin_sim {

class SimulatorLine {
  public:
    // The longest a read waits for a byte when none is due: as a serial
    // port's read, long enough that a receive loop polling byte by byte
    // costs next to no CPU, short enough that its time-out stays accurate.
    static constexpr std::chrono::milliseconds ReadWait{2};
    // How long a break holds the line, as on a serial port.
    static constexpr std::chrono::milliseconds BreakHold{250};

    // Settings checked by check_settings; the port starts at the
    // configured rate.
    explicit SimulatorLine(const PelkorSimulatorSettings& settings);

    uint32_t configured_baud() const { return configured_baud_; }
    // The port's rate from now on: what writes go out at and reads listen at.
    void set_port_rate(uint32_t baud);

    // Puts the bytes on the line at the port's rate, at once (as into a
    // serial port's output queue); they reach the controller over their
    // line time.
    void write(const uint8_t* data, uint32_t length);
    // Reply bytes that have arrived, up to size. With none there, waits
    // until the next is due or ReadWait has passed, whichever is sooner,
    // and looks once more. Bytes sent at a rate other than the port's are
    // lost. Returns how many were stored.
    uint32_t read(uint8_t* data, uint32_t size);
    // The controller sees a break now; the call returns once the line has
    // been held for BreakHold.
    void send_break();
    // Drops the reply bytes that have arrived and not been read; those
    // still on the line arrive later, as on a serial port.
    void drop_input();

    // Memory file text (sim/memory_file.h): all of it or, on an error,
    // nothing, with *error naming the line.
    bool load_memory(std::string_view text, std::string* error);
    std::string save_memory() const;

  private:
    using Clock = std::chrono::steady_clock;

    // Microseconds since the line was made: the simulator's time.
    uint64_t now_us() const;

    const Clock::time_point origin_;
    const uint32_t configured_baud_;
    mutable std::mutex mutex_;
    sim::Simulator simulator_;
    uint32_t port_rate_;
};

}  // namespace kv::builtin_sim
