// What the receiver benchmarks share: the link as a read's command step
// leaves it, and the counters of a run over one reply.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "link/link_state.h"

namespace kv::bench {

// From load, the link as a read's command step leaves it, expecting a reply
// of `reply_bytes` bytes.
inline void link_at_read_command_step(size_t reply_bytes) {
    reset_link_state_for_tests();
    link_state.speed_change_pending = 0;
    link_state.receiver_mode = ReceiverModeRead;
    link_state.step = StepCommand;
    link_state.expected_reply_length = static_cast<int32_t>(reply_bytes);
}

// Bytes per second, the reply's size and the time per byte of a run that
// received one reply of `reply_bytes` bytes per iteration.
inline void count_reply_bytes(benchmark::State& state, size_t reply_bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply_bytes));
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
    state.counters["time_per_byte"] =
        benchmark::Counter(static_cast<double>(reply_bytes),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace kv::bench
