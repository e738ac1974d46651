// How the transaction cycle treats a reply's ReceiveResult in a given step.
#pragma once

#include <cstdint>

#include "link/link_state.h"
#include "link/receive_reply.h"

namespace kv {

enum class ResultClass : uint8_t {
    Accepted,        // the step's reply came
    CommandRefused,  // an error reply to the command: close the bracket, then repeat the cycle
    Retry,           // send the same step again, up to the retry limit
    FailAtOnce,      // the chunk fails with this result
};

// 4, 5 and 12 are never produced by the receiver but belong to their groups:
// 2 to 5 are faults of the line, 6, 7 and 12 the controller's refusals.
constexpr ResultClass classify_result(uint8_t result, uint8_t step) {
    if (result == Complete) {
        return ResultClass::Accepted;
    }
    const bool refusal = result == ErrorReplyE1E4 || result == ErrorReplyE0 || result == 12;
    if (refusal && step == StepCommand) {
        return ResultClass::CommandRefused;
    }
    if ((result >= 2 && result <= 5) || refusal) {
        return ResultClass::Retry;
    }
    return ResultClass::FailAtOnce;
}

}  // namespace kv
