// CPU time of one request through the driver's exports, independent of the
// line: the virtual host's clock is virtual and the canned controller
// answers at once, so the wall time is spent only in the driver and the
// test host. HostReplay/<request> times the same host calls without the
// driver. The host costs more per poll than the driver per byte, so on long
// replies the difference is within the noise; kv_bench_driver_alone and
// benches/callgrind_request_mix.sh give the driver's own share.
//
// Counters, per request: reply_bytes and sent_bytes on the line,
// host_calls (writes and polls), time_per_reply_byte (the time above
// divided by reply_bytes, in seconds: "3n" is 3 ns).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "benches/common/canned_controller.h"
#include "benches/common/host_replay.h"
#include "benches/common/request_mix.h"
#include "benches/common/virtual_rig.h"

namespace kv::bench {
namespace {

using kv::test::virtual_host;

// Any rate: on the virtual host the rate changes the virtual clock only.
constexpr uint32_t Baud = 115200;

void report_line_use(benchmark::State& state, const LineUse& use) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * use.bytes_received);
    state.counters["reply_bytes"] = use.bytes_received;
    state.counters["sent_bytes"] = use.bytes_sent;
    state.counters["host_calls"] = use.writes + use.polls;
    state.counters["time_per_reply_byte"] = benchmark::Counter(
        use.bytes_received, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Sets the line up and runs one checked request; false (and the benchmark
// skipped) if anything went wrong.
bool prepare(benchmark::State& state, CannedController& controller, PreparedRequest& request) {
    controller.set_read_reply(canned_read_reply(request.entry()));
    start_virtual_line(controller, Baud);
    if (!bring_link_up(request)) {
        state.SkipWithError("the first request failed");
        return false;
    }
    return true;
}

void time_request(benchmark::State& state, const MixRequest* entry) {
    CannedController controller;
    PreparedRequest request(*entry);
    if (!prepare(state, controller, request)) {
        return;
    }
    if (request.run(BenchPort) != 1) {
        state.SkipWithError("the checked request failed");
        return;
    }
    const LineUse use = line_use_in_log();
    virtual_host().clear_log();
    for (auto _ : state) {
        const int32_t result = request.run(BenchPort);
        benchmark::DoNotOptimize(result);
        // The host logs every call; clearing it is part of the host's cost.
        virtual_host().clear_log();
        if (result != 1) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    if (controller.unanswered() != 0) {
        state.SkipWithError("the driver sent a text the canned controller does not know");
        return;
    }
    report_line_use(state, use);
}

void time_host_replay(benchmark::State& state, const MixRequest* entry) {
    CannedController controller;
    PreparedRequest request(*entry);
    if (!prepare(state, controller, request)) {
        return;
    }
    const uint32_t clock_reads = virtual_host().clock_reads();
    if (request.run(BenchPort) != 1) {
        state.SkipWithError("the checked request failed");
        return;
    }
    const LineUse use = line_use_in_log();
    const HostReplay replay(virtual_host().log(), clock_reads);
    virtual_host().clear_log();
    for (auto _ : state) {
        replay.run(BenchPort);
        virtual_host().clear_log();
    }
    report_line_use(state, use);
}

}  // namespace
}  // namespace kv::bench

int main(int argc, char** argv) {
    using namespace kv::bench;
    for (size_t index = 0; index < request_mix_size; ++index) {
        const MixRequest* entry = &request_mix[index];
        benchmark::RegisterBenchmark((std::string("Request/") + entry->name).c_str(), time_request, entry);
    }
    for (size_t index = 0; index < request_mix_size; ++index) {
        const MixRequest* entry = &request_mix[index];
        benchmark::RegisterBenchmark((std::string("HostReplay/") + entry->name).c_str(), time_host_replay,
                                     entry);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
