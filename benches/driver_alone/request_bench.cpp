// CPU time of one request in the driver alone: the requests of the mix
// through the driver's exports, on the instant host (no log, no line
// timing) with the canned controller answering at once. What is left
// beside the driver is a few nanoseconds per host call.
//
// Counters, per request: reply_bytes, host_calls (writes and polls), and
// time_per_reply_byte (the time divided by reply_bytes, in seconds: "3n"
// is 3 ns).
#include <benchmark/benchmark.h>

#include <string>

#include "benches/common/canned_controller.h"
#include "benches/common/instant_host.h"
#include "benches/common/request_mix.h"
#include "link/link_state.h"

namespace kv::bench {
namespace {

constexpr uint32_t Port = 1;

void driver_request(benchmark::State& state, const MixRequest* entry) {
    CannedController controller;
    controller.set_read_reply(canned_read_reply(*entry));
    reset_link_state_for_tests();
    instant_host::reset(controller, 115200);
    PreparedRequest request(*entry);
    // The first request sets the link up and changes the speed.
    if (request.run(Port) != 1) {
        state.SkipWithError("the first request failed");
        return;
    }
    const uint64_t polls_before = instant_host::polls();
    const uint64_t writes_before = instant_host::writes();
    for (auto _ : state) {
        const int32_t result = request.run(Port);
        benchmark::DoNotOptimize(result);
        if (result != 1) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    if (controller.unanswered() != 0) {
        state.SkipWithError("the driver sent a text the canned controller does not know");
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double polls = static_cast<double>(instant_host::polls() - polls_before) / iterations;
    const double writes = static_cast<double>(instant_host::writes() - writes_before) / iterations;
    // Every poll of a request that succeeds at once gets a byte.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * polls));
    state.counters["reply_bytes"] = polls;
    state.counters["host_calls"] = polls + writes;
    state.counters["time_per_reply_byte"] = benchmark::Counter(
        polls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

int register_all() {
    for (size_t index = 0; index < request_mix_size; ++index) {
        const MixRequest* entry = &request_mix[index];
        benchmark::RegisterBenchmark((std::string("Driver/") + entry->name).c_str(), driver_request, entry);
    }
    return 0;
}
[[maybe_unused]] const int registered = register_all();

}  // namespace
}  // namespace kv::bench
