// The host's side of the built-in simulator in these tests: a port opened
// with given settings, and exchanges over COMM_WriteData and COMM_ReadData
// one byte per read, as the driver's receiver makes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace kv::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

PelkorSimulatorSettings defaults();

class SimulatorClient {
  public:
    explicit SimulatorClient(const PelkorSimulatorSettings& settings = defaults());
    ~SimulatorClient();
    SimulatorClient(const SimulatorClient&) = delete;
    SimulatorClient& operator=(const SimulatorClient&) = delete;

    uint32_t handle() const { return handle_; }

    // COMM_WriteData of the whole text; true when it reported it all written.
    bool send(const std::string& text);
    // Reads one byte per call until `count` bytes came or `wait` passed.
    std::string receive(size_t count, milliseconds wait = milliseconds(2000));
    // Everything that comes within `wait`.
    std::string collect(milliseconds wait);
    // send, then receive `count` bytes.
    std::string exchange(const std::string& text, size_t count, milliseconds wait = milliseconds(2000));
    // COMM_SetConfig with the configured record at `baud`; its result.
    int32_t set_rate(uint32_t baud);

  private:
    uint32_t handle_ = 0;
};

}  // namespace kv::test
