// The built-in controller simulator as a port: the port behind a handle
// from pelkor_open_simulator. The line itself (clock, waits, break) is the
// shared SimulatorLine; this adds the library's settings checks and errno
// results.
#pragma once

#include "hostlib/builtin_simulator/simulator_line.h"
#include "hostlib/linux/port_backend.h"

namespace kv::hostlib {

class SimulatorPort final : public PortBackend {
  public:
    // Settings checked by builtin_sim::check_settings and a configured rate
    // that check_config takes.
    explicit SimulatorPort(const PelkorSimulatorSettings& settings) : line_(settings) {}

    builtin_sim::SimulatorLine& line() { return line_; }

    // The configured rate with 8 data bits, even parity, 1 stop bit.
    int32_t get_config(CommConfig& config) override;
    // Any setting check_config takes; only the rate matters on the line.
    int32_t set_config(const CommConfig& config) override;
    void send_break() override;
    // Never waits: the bytes go onto the line at once.
    int32_t write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override;
    int32_t read(uint8_t* data, uint32_t size, uint32_t& received) override;
    // 0 drops the reply bytes that have arrived; 1 has nothing to drop.
    int32_t flush(int32_t selector) override;

  private:
    builtin_sim::SimulatorLine line_;
};

}  // namespace kv::hostlib
