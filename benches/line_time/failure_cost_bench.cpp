// What a failed read of 48 DM words costs in virtual line time, against a
// good one: the receiver reports an error reply or a missing reply only
// once the request's whole time-out has run out, for each attempt.
//
//   failure_cost/<case>/timeout_ms:T/retry_limit:R
//     good          every reply as it should be
//     error_reply   the controller answers the command "E1" each time (the
//                   bracket is closed and the cycle repeated up to the
//                   retry limit); the read fails with 6
//     lost_reply    the command's reply never comes (the command is sent
//                   again up to the retry limit); the read fails with 3 and
//                   the link is forgotten, so the next request sets it up
//                   again: its time is in virtual_ms_next_request
//
// The simulator's faults are forced reply by reply in the order the bracket
// makes them; a benchmark whose faults were not all used is skipped.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "benches/common/request_mix.h"
#include "benches/common/virtual_rig.h"
#include "benches/line_time/line_time_report.h"
#include "hostlib/virtual/simulator_peer.h"
#include "vexon/kv1000_codes.h"

namespace kv::bench {
namespace {

using kv::test::SimulatorPeer;

using kv::sim::Fault;
using kv::sim::FaultKind;
using kv::test::virtual_host;

constexpr uint32_t Baud = 115200;

enum class Case { Good, ErrorReply, LostReply };

struct Expected {
    int32_t result;
    uint8_t status_code;
};

// Forces the faults of one failing request, reply by reply, and says how
// the request ends.
Expected plan(kv::sim::Simulator& simulator, Case which, uint8_t retry_limit) {
    const Fault clean{FaultKind::None};
    switch (which) {
        case Case::Good:
            return {1, 0};
        case Case::ErrorReply:
            // Each cycle: open, the refused command, close.
            for (uint8_t cycle = 0; cycle < retry_limit; ++cycle) {
                simulator.force_faults(clean);
                simulator.force_faults(Fault{FaultKind::Error, '1'});
                simulator.force_faults(clean);
            }
            return {0, KV1000_STATUS_ERROR_REPLY_E1E4};
        case Case::LostReply:
            // Open, then the command sent retry_limit times, never answered.
            simulator.force_faults(clean);
            simulator.force_faults(Fault{FaultKind::Drop}, retry_limit);
            return {0, KV1000_STATUS_TIMED_OUT};
    }
    return {1, 0};
}

void failure_cost(benchmark::State& state, Case which) {
    const auto timeout_ms = static_cast<uint16_t>(state.range(0));
    const auto retry_limit = static_cast<uint8_t>(state.range(1));
    SimulatorPeer peer;
    start_virtual_line(peer, Baud);
    PreparedRequest request(*find_request("read_dm_48_words"), timeout_ms, retry_limit);
    if (!bring_link_up(request)) {
        state.SkipWithError("the first request failed");
        return;
    }
    VirtualTime failed;
    VirtualTime next;
    LineUse use;
    for (auto _ : state) {
        const Expected expected = plan(peer.simulator(), which, retry_limit);
        failed.lap();
        const int32_t result = request.run(BenchPort);
        failed.add(failed.lap());
        use = line_use_in_log();
        virtual_host().clear_log();
        if (result != expected.result || (result == 0 && request.status().code != expected.status_code) ||
            peer.simulator().faults().forced_pending() != 0) {
            state.SkipWithError("the request did not end as planned");
            return;
        }
        // The request after it, clean.
        next.lap();
        if (request.run(BenchPort) != 1) {
            state.SkipWithError("the request after it failed");
            return;
        }
        next.add(next.lap());
        virtual_host().clear_log();
    }
    failed.report(state, "virtual_ms_per_request");
    next.report(state, "virtual_ms_next_request");
    report_line_use(state, use);
}

void arguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"timeout_ms", "retry_limit"});
    for (int timeout : {100, 500}) {
        for (int retries : {1, 3}) {
            benchmark->Args({timeout, retries});
        }
    }
    // Virtual time does not depend on the machine.
    benchmark->Iterations(10);
}

BENCHMARK_CAPTURE(failure_cost, good, Case::Good)->Apply(arguments);
BENCHMARK_CAPTURE(failure_cost, error_reply, Case::ErrorReply)->Apply(arguments);
BENCHMARK_CAPTURE(failure_cost, lost_reply, Case::LostReply)->Apply(arguments);

}  // namespace
}  // namespace kv::bench
