// The driver's receiver on the Linux host library, a reply already waiting
// in the pseudo-terminal: one read system call per byte, which is what a
// reply costs in CPU on a real port once its bytes have arrived (a real
// line delivers them over the line time, and the receiver waits between
// them as on the quiet line).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "benches/common/receive_reply_bench.h"
#include "benches/hostlib_linux/pty_port.h"
#include "link/link_state.h"
#include "link/receive_reply.h"

namespace kv::bench {
namespace {

// 48 timer items: the longest data reply, 1153 bytes.
std::string timers_reply() {
    std::string reply;
    for (int item = 0; item < 48; ++item) {
        reply += "1,0000012345,0000054321";
        reply += item + 1 < 48 ? " " : "\r\n";
    }
    return reply;
}

void BM_PtyReceive(benchmark::State& state) {
    PtyPort port;
    if (!port.opened()) {
        state.SkipWithError(port.error().c_str());
        return;
    }
    const std::string reply = timers_reply();
    link_at_read_command_step(reply.size());
    for (auto _ : state) {
        state.PauseTiming();
        const bool written = port.write_peer(reply);
        state.ResumeTiming();
        uint16_t count = 0;
        const uint8_t result = receive_reply(port.handle(), link_state.receive_buffer, &count, 2000);
        if (!written || result != Complete || count != reply.size()) {
            state.SkipWithError("the reply was not received whole");
            return;
        }
    }
    count_reply_bytes(state, reply.size());
}
BENCHMARK(BM_PtyReceive)->Name("PtyReceive/t_48_timers")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv::bench
