// receive_reply over one long data reply on the virtual host: the
// receiver's cost per byte, with the test host's cost per poll beside it
// (ReceiveReply/HostOnly makes the same polls and clock reads without the
// receiver).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "benches/common/canned_controller.h"
#include "benches/common/host_replay.h"
#include "benches/common/request_mix.h"
#include "benches/common/virtual_rig.h"
#include "link/link_state.h"
#include "link/receive_reply.h"

namespace kv::bench {
namespace {

using kv::test::virtual_host;

constexpr uint8_t ReadText[] = {'R', 'D'};

// The longest data reply: 48 timers, 1153 bytes.
std::string long_reply() {
    return canned_read_reply(*find_request("read_t_48_timers"));
}

// The link as a read's command step leaves it, waiting for `reply`.
void expect_data_reply(CannedController& controller, const std::string& reply) {
    controller.set_read_reply(reply);
    start_virtual_line(controller, 115200);
    link_state.speed_change_pending = 0;
    link_state.receiver_mode = ReceiverModeRead;
    link_state.step = StepCommand;
    link_state.expected_reply_length = static_cast<int32_t>(reply.size());
}

void per_byte_counter(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.counters["time_per_byte"] =
        benchmark::Counter(static_cast<double>(bytes),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReceiveReply(benchmark::State& state) {
    CannedController controller;
    const std::string reply = long_reply();
    expect_data_reply(controller, reply);
    for (auto _ : state) {
        // The command has gone out: the controller starts its reply.
        controller.on_write(ReadText, sizeof ReadText, 115200, 0);
        uint16_t count = 0;
        const uint8_t result = receive_reply(BenchPort, link_state.receive_buffer, &count, 2000);
        virtual_host().clear_log();
        if (result != Complete || count != reply.size()) {
            state.SkipWithError("the reply was not received whole");
            return;
        }
    }
    per_byte_counter(state, reply.size());
}
BENCHMARK(BM_ReceiveReply)->Name("ReceiveReply/t_48_timers");

void BM_ReceiveReplyHostOnly(benchmark::State& state) {
    CannedController controller;
    const std::string reply = long_reply();
    expect_data_reply(controller, reply);
    const uint32_t clock_reads = virtual_host().clock_reads();
    controller.on_write(ReadText, sizeof ReadText, 115200, 0);
    uint16_t count = 0;
    if (receive_reply(BenchPort, link_state.receive_buffer, &count, 2000) != Complete) {
        state.SkipWithError("the reply was not received whole");
        return;
    }
    const HostReplay replay(virtual_host().log(), clock_reads);
    virtual_host().clear_log();
    for (auto _ : state) {
        controller.on_write(ReadText, sizeof ReadText, 115200, 0);
        replay.run(BenchPort);
        virtual_host().clear_log();
    }
    per_byte_counter(state, reply.size());
}
BENCHMARK(BM_ReceiveReplyHostOnly)->Name("ReceiveReply/HostOnly");

}  // namespace
}  // namespace kv::bench
