// The controller simulator on the virtual line: its line timing (10 bits a
// byte, the turnaround before each reply) and its command set answer the
// driver, so the virtual clock shows the line time a request takes.
#pragma once

#include <cstdint>
#include <optional>

#include "hostlib/virtual/virtual_host.h"
#include "sim/simulator.h"

namespace kv::bench {

class SimulatorPeer : public kv::test::Peer {
  public:
    explicit SimulatorPeer(kv::sim::Settings settings = {}) : simulator_(std::move(settings)) {}

    kv::sim::Simulator& simulator() { return simulator_; }

    void on_write(const uint8_t* data, uint32_t length, uint32_t baud, uint64_t now_us) override;
    std::optional<uint8_t> next_byte(uint32_t baud, uint64_t now_us) override;
    void on_break(uint64_t now_us) override;

  private:
    kv::sim::Simulator simulator_;
};

}  // namespace kv::bench
