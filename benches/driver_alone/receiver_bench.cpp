// receive_reply over the longest data reply (48 timers, 1153 bytes) on the
// instant host: the receiver's own cost per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "benches/common/canned_controller.h"
#include "benches/common/instant_host.h"
#include "benches/common/receive_reply_bench.h"
#include "benches/common/request_mix.h"
#include "link/link_state.h"
#include "link/receive_reply.h"

namespace kv::bench {
namespace {

constexpr uint8_t ReadText[] = {'R', 'D'};

void BM_ReceiveReply(benchmark::State& state) {
    CannedController controller;
    const std::string reply = canned_read_reply(*find_request("read_t_48_timers"));
    controller.set_read_reply(reply);
    instant_host::reset(controller, 115200);
    link_at_read_command_step(reply.size());
    for (auto _ : state) {
        // The command has gone out: the controller starts its reply.
        controller.on_write(ReadText, sizeof ReadText, 115200, 0);
        uint16_t count = 0;
        const uint8_t result = receive_reply(1, link_state.receive_buffer, &count, 2000);
        if (result != Complete || count != reply.size()) {
            state.SkipWithError("the reply was not received whole");
            return;
        }
    }
    count_reply_bytes(state, reply.size());
}
BENCHMARK(BM_ReceiveReply)->Name("ReceiveReply/t_48_timers");

}  // namespace
}  // namespace kv::bench
