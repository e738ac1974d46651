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

// The most bytes one reply may store; the next one makes it a BadFrame, so a
// destination needs room for ReplyByteLimit + 1 bytes.
constexpr uint32_t ReplyByteLimit = 1200;

// Receives one reply into destination (at least ReplyByteLimit + 1 bytes) and
// classifies it against the frame that link_state.step expects. byte_count is
// written for every result but TimedOut. Anything but Complete is returned
// only once more than timeout_ms have passed since the call began (or at
// once, as TimedOut, when communication has been closed).
uint8_t receive_reply(uint32_t port, char* destination, uint16_t* byte_count, uint32_t timeout_ms);

}  // namespace kv
