// Whole requests in real time: the driver and libPelkor on a pseudo-
// terminal served by kv-sim, which paces the line at the rate the host set
// (10 bits a byte, 1 ms turnaround). The benchmark's time is wall time
// (UseRealTime); the counters give the process's CPU time beside it, so
// the share of a request the driver and the host library spend on the CPU
// shows, and the wall time can be held against the virtual line time of
// kv_bench_line_time. The first request (link set-up, break, speed change)
// runs before the timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "benches/common/request_mix.h"
#include "benches/hostlib_linux/cpu_clock.h"
#include "benches/hostlib_linux/kv_sim_process.h"
#include "link/link_state.h"

namespace kv::bench {
namespace {

void kv_sim_request(benchmark::State& state, const char* name) {
    const auto baud = static_cast<uint32_t>(state.range(0));
    KvSimProcess simulator(KV_SIM_PROGRAM, baud);
    if (!simulator.opened()) {
        state.SkipWithError(simulator.error().c_str());
        return;
    }
    reset_link_state_for_tests();
    PreparedRequest request(*find_request(name));
    if (request.run(simulator.handle()) != 1) {
        state.SkipWithError("the first request failed");
        return;
    }
    ClockTotals totals;
    for (auto _ : state) {
        const ClockReading start = read_clocks();
        const int32_t result = request.run(simulator.handle());
        totals.add(start, read_clocks());
        if (result != 1) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    const auto requests = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = static_cast<double>(totals.wall_ns) / 1e6 / requests;
    state.counters["cpu_ms"] = static_cast<double>(totals.cpu_ns) / 1e6 / requests;
    state.counters["cpu_percent"] =
        100.0 * static_cast<double>(totals.cpu_ns) / static_cast<double>(totals.wall_ns);
    state.counters["sleeps"] = static_cast<double>(totals.voluntary_switches) / requests;
}

void rates(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("baud")->Arg(9600)->Arg(115200)->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(kv_sim_request, read_dm_48_words, "read_dm_48_words")->Apply(rates);
BENCHMARK_CAPTURE(kv_sim_request, write_dm_8_words, "write_dm_8_words")->Apply(rates);

}  // namespace
}  // namespace kv::bench
