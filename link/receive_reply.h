// The byte-by-byte reply receiver.
#pragma once

#include <cstdint>

namespace kv {

enum ReceiveResult : uint8_t {
    Complete = 0,
    Receiving = 1,  // working value only, never returned
    BadFrame = 2,
    TimedOut = 3,
    ErrorReplyE1E4 = 6,
    ErrorReplyE0 = 7,
    ErrorReplyOther = 63,
};

// Receives one reply into destination (at least 1201 bytes) and classifies
// it against the frame that link_state.step expects. byte_count is written
// for every result but TimedOut.
uint8_t receive_reply(uint32_t port, char* destination, uint16_t* byte_count, uint32_t timeout_ms);

}  // namespace kv
