// The byte-by-byte reply receiver.
#pragma once

#include <cstdint>

#include "vexon/kv1000_codes.h"

namespace kv {

// The receiver's results, with the values the packet trace reports.
enum ReceiveResult : uint8_t {
    Complete = KV1000_RECEIVE_COMPLETE,
    Receiving = KV1000_RECEIVE_RECEIVING,  // working value only, never returned
    BadFrame = KV1000_RECEIVE_BAD_FRAME,
    TimedOut = KV1000_RECEIVE_TIMED_OUT,
    ErrorReplyE1E4 = KV1000_RECEIVE_ERROR_REPLY_E1E4,
    ErrorReplyE0 = KV1000_RECEIVE_ERROR_REPLY_E0,
    ErrorReplyOther = KV1000_RECEIVE_ERROR_REPLY_OTHER,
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
