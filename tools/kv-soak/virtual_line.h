// The soak in virtual time: the driver linked into kv-soak, on the virtual
// test host, against the controller simulator in the same process (its
// faults and delivery mode as kv-sim's would be). The line's time passes on
// the virtual clock, so millions of requests take minutes; and every
// request is timed on that exact clock against its time-out and retries
// (time_limits.h).
#pragma once

#include <cstdint>
#include <vector>

#include "client/module_loader.h"
#include "counters.h"
#include "sim/simulator.h"
#include "time_limits.h"

namespace kvsoak {

class VirtualLine {
  public:
    // The port handle the traffic uses.
    static constexpr uint32_t Port = 1;

    // The virtual host at a port configured at `baud`, the simulator with
    // `settings` on its line. One per process: the driver and the host are
    // the process's own.
    VirtualLine(const kv::sim::Settings& settings, uint32_t baud, Counters& counters);
    ~VirtualLine();
    VirtualLine(const VirtualLine&) = delete;
    VirtualLine& operator=(const VirtualLine&) = delete;

    // The driver's exports, each request timed and checked on its way.
    const kvclient::DriverApi& driver() const { return driver_; }

  private:
    friend struct VirtualCalls;

    kvclient::DriverApi driver_;
    Counters& counters_;
    uint32_t baud_;
    std::vector<StepTime> steps_;  // of the request in progress
};

}  // namespace kvsoak
