// The built-in controller simulator as a port: the port behind a handle
// from pelkor_open_simulator. The line itself (clock, waits, break) is the
// shared SimulatorLine; this adds the library's settings checks and Win32
// results.
#pragma once

#include <memory>

#include "hostlib/builtin_simulator/simulator_line.h"
#include "hostlib/windows/port_backend.h"
#include "vexon/pelkor_host.h"

namespace pelkor {

class SimulatorPort final : public PortBackend {
  public:
    // Settings that open_simulator_port has checked.
    explicit SimulatorPort(const PelkorSimulatorSettings& settings) : line_(settings) {}

    kv::builtin_sim::SimulatorLine& line() { return line_; }

    // The configured rate with 8 data bits, even parity, 1 stop bit.
    int32_t get_config(CommConfig& config) override;
    // Any setting check_line takes; only the rate matters on the line.
    int32_t set_config(const CommConfig& config) override;
    void send_break() override;
    // Never waits: the bytes go onto the line at once.
    int32_t write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override;
    int32_t read(void* data, uint32_t size, uint32_t& received) override;
    // 0 drops the reply bytes that have arrived; 1 has nothing to drop.
    int32_t flush(int32_t selector) override;

  private:
    kv::builtin_sim::SimulatorLine line_;
};

void default_simulator_settings(PelkorSimulatorSettings& settings);

// Null, with the reason recorded as the last error and in result, when the
// settings are out of range.
std::unique_ptr<PortBackend> open_simulator_port(const PelkorSimulatorSettings& settings, int32_t& result);

}  // namespace pelkor
