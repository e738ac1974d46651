// Watches kvgate from outside: a client that reads its figures (input
// registers) every quarter second, so that a gateway that stops answering,
// or whose line stops moving, is seen as a hang; and the probes that time
// how soon the tags show stale after the line is pulled, and good again
// after it is back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "soak_context.h"

namespace kvgatesoak {

struct GatewayWatch {
    std::atomic<uint64_t> last_answer_ms{0};  // the last figures read
    std::atomic<uint64_t> line_moved_ms{0};   // when the line's request count last changed
    std::atomic<uint64_t> answers{0};
    std::mutex mutex;
    std::vector<uint16_t> figures;  // the last figures read (18 registers)
};

// The watching client's loop, until the stop mark.
void run_watchdog(SoakContext& context, GatewayWatch& watch);

// Times each tag from `since_ms` to its first stale answer (0x0B) on
// Modbus (`stale`), or to its first good one, for at most `limit_ms` in
// all: each tag's time, or UINT64_MAX for a tag never seen so.
std::vector<uint64_t> time_tags(SoakContext& context, uint64_t since_ms, uint64_t limit_ms, bool stale);

// The gateway's figures: a 32-bit one (two registers, low first) or one register.
uint32_t figure32(const std::vector<uint16_t>& figures, uint16_t offset);

}  // namespace kvgatesoak
