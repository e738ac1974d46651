// Counters of the line-time benchmarks. Their time columns are CPU time
// of the driver, the virtual host and the simulator; the line time is the
// virtual clock's, in the counters named virtual_*.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "benches/common/virtual_rig.h"

namespace kv::bench {

// Adds up the virtual time of the requests of one benchmark.
class VirtualTime {
  public:
    // Virtual microseconds since the last call (or since construction).
    uint64_t lap();
    void add(uint64_t us) {
        total_us_ += us;
        ++requests_;
    }
    // virtual_ms_per_request under `name`, mean over the requests added.
    void report(benchmark::State& state, const char* name) const;

  private:
    uint64_t last_us_ = kv::test::virtual_host().now_us();
    uint64_t total_us_ = 0;
    uint64_t requests_ = 0;
};

// bytes on the line and idle polls of one request, from the host's log.
void report_line_use(benchmark::State& state, const LineUse& use);

}  // namespace kv::bench
