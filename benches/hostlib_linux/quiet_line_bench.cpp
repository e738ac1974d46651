// COMM_ReadData on a quiet line, in real time: the driver's receiver polls
// it until its time-out, so an empty poll must wait (not spin) yet return
// within a few milliseconds. Wall time is the benchmark's time (UseRealTime);
// the counters give the process CPU time (CLOCK_PROCESS_CPUTIME_ID) and the
// voluntary context switches (getrusage) beside it.
//
//   QuietLine/EmptyPolls/polls:N        N calls of COMM_ReadData, no byte
//   QuietLine/ReceiveTimeout/timeout_ms the driver's receive_reply until its
//                                       time-out, on the same quiet line
#include <benchmark/benchmark.h>

#include <cstdint>

#include "benches/hostlib_linux/cpu_clock.h"
#include "benches/hostlib_linux/pty_port.h"
#include "link/link_state.h"
#include "link/receive_reply.h"
#include "vexon/kv1000.h"

namespace kv::bench {
namespace {

void report(benchmark::State& state, const ClockTotals& totals, double per) {
    const double count = static_cast<double>(state.iterations()) * per;
    state.counters["wall_ms"] = static_cast<double>(totals.wall_ns) / 1e6 / count;
    state.counters["cpu_us"] = static_cast<double>(totals.cpu_ns) / 1e3 / count;
    state.counters["cpu_percent"] = totals.wall_ns == 0 ? 0.0
                                                        : 100.0 * static_cast<double>(totals.cpu_ns) /
                                                              static_cast<double>(totals.wall_ns);
    state.counters["sleeps"] = static_cast<double>(totals.voluntary_switches) / count;
}

void BM_EmptyPolls(benchmark::State& state) {
    const auto polls = state.range(0);
    PtyPort port;
    if (!port.opened()) {
        state.SkipWithError(port.error().c_str());
        return;
    }
    ClockTotals totals;
    for (auto _ : state) {
        const ClockReading start = read_clocks();
        for (int64_t poll = 0; poll < polls; ++poll) {
            uint8_t byte = 0;
            uint32_t received = 0;
            if (COMM_ReadData(port.handle(), &byte, 1, &received) != 0 || received != 0) {
                state.SkipWithError("a poll of the quiet line failed or got a byte");
                return;
            }
        }
        totals.add(start, read_clocks());
    }
    // Per poll.
    report(state, totals, static_cast<double>(polls));
}
BENCHMARK(BM_EmptyPolls)
    ->Name("QuietLine/EmptyPolls")
    ->ArgName("polls")
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReceiveTimeout(benchmark::State& state) {
    const auto timeout_ms = static_cast<uint32_t>(state.range(0));
    PtyPort port;
    if (!port.opened()) {
        state.SkipWithError(port.error().c_str());
        return;
    }
    reset_link_state_for_tests();
    ClockTotals totals;
    for (auto _ : state) {
        uint16_t count = 0;
        const ClockReading start = read_clocks();
        const uint8_t result = receive_reply(port.handle(), link_state.receive_buffer, &count, timeout_ms);
        totals.add(start, read_clocks());
        if (result != TimedOut) {
            state.SkipWithError("the receive did not time out");
            return;
        }
    }
    // Per receive.
    report(state, totals, 1.0);
}
BENCHMARK(BM_ReceiveTimeout)
    ->Name("QuietLine/ReceiveTimeout")
    ->ArgName("timeout_ms")
    ->Arg(100)
    ->Arg(500)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kv::bench
