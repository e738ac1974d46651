// kv-sim's schedule for one request: the time from its first text to the
// hand-over of its last reply byte, for a host that sends each text the
// moment the reply before it is complete and costs nothing itself. It is
// worked out by the simulator kv-sim runs (sim/), on its own clock, so it
// follows the line's rate, the turnaround and the delivery mode exactly as
// kv-sim serves them; what a real host takes beyond it is its own (and the
// pseudo-terminal's) time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/delivery.h"

namespace kv::bench {

// `texts` are the request's sends in order (open, command, close, ... as
// the packet trace shows them), at `baud` after the speed change.
uint64_t line_schedule_us(const std::vector<std::string>& texts, uint32_t baud, const sim::Delivery& delivery,
                          uint32_t turnaround_us = 1000);

}  // namespace kv::bench
