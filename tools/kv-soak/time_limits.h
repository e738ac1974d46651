// Whether a request kept to its time-out and retries, told from its packet
// trace and the time it took on an exact clock (the virtual one):
//   - no step (a text sent and its reply waited for) took longer than the
//     text's line time, the time-out and the few milliseconds the
//     receiver's last poll and the millisecond stamps may add;
//   - no step failed more often in a row than the retries allow (and the
//     one time-out that a pending speed change does not count: the driver
//     then gives the change up and starts over at the configured rate),
//     and no command was refused with an error reply in more cycles than
//     that;
//   - no time passed outside the steps but the link set-up's pause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvsoak {

enum class StepKind : uint8_t { Open, Command, Close };

// One packet-trace record, reduced to what the limits need.
struct StepTime {
    StepKind kind = StepKind::Command;
    uint32_t sent_ms = 0;   // the trace's stamps, before the send and after the reply
    uint32_t reply_ms = 0;  // (sc_getTimeStamp, wrapping at 2^32)
    uint8_t result = 0;     // the receiver's result
    uint32_t sent_length = 0;
    bool speed_command = false;  // the text was "SP" and a digit
};

// The step a text the driver sent stands for.
StepTime step_of_text(const char* text, uint32_t length);

struct RequestLimits {
    uint32_t timeout_ms = 0;
    uint32_t retries = 0;
    uint32_t baud = 0;  // the configured rate; the bracket of the speed change runs at 9600
};

// What the receiver and the clock may add to a step beyond its time-out and
// its text's line time: the poll that sees the time-out pass (1 ms, or a
// byte at 9600) and a millisecond of stamp rounding at either end.
constexpr uint32_t StepSlackMs = 4;
// The link set-up's pause after its break.
constexpr uint32_t SetUpPauseMs = 10;

// Empty when the request kept to its limits; else which limit it broke and
// how, for a report.
std::string time_limit_breach(const std::vector<StepTime>& steps, uint64_t elapsed_us,
                              const RequestLimits& limits);

}  // namespace kvsoak
