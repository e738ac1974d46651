/*
 * Turns virtual clock readings into laps and a mean per request, and copies one request's line use
 * into the benchmark's counters.
 */
#include "benches/line_time/line_time_report.h"

namespace kv::bench {

uint64_t VirtualTime::lap() {
    const uint64_t now = kv::test::virtual_host().now_us();
    const uint64_t took = now - last_us_;
    last_us_ = now;
    return took;
}

void VirtualTime::report(benchmark::State& state, const char* name) const {
    // With no request added the mean is 0, not a division by zero.
    state.counters[name] = requests_ == 0 ? 0.0 : static_cast<double>(total_us_) / 1000.0 / requests_;
}

void report_line_use(benchmark::State& state, const LineUse& use) {
    state.counters["line_bytes"] = use.bytes_sent + use.bytes_received;
    state.counters["idle_polls"] = use.idle_polls;
}

}  // namespace kv::bench
