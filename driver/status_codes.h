// Status codes written into StatusReply when a data operation fails.
#pragma once

#include <cstdint>

namespace kv {

// The read reports these values; write and force report them with bit 6 set.
enum StatusCode : uint8_t {
    RequestRejected = 7,
    PortFailed = 16,
    StatusBadFrame = 2,
    StatusTimedOut = 3,
    StatusErrorReplyE1E4 = 6,
    StatusErrorReplyE0 = 7,
    StatusErrorReplyOther = 63,
};

// Which data operation runs; also PacketTrace.operation.
enum class Operation : uint8_t { Read = 0, Write = 1, Force = 2 };

// Write and force set bit 6 of every code they report.
constexpr uint8_t status_for(Operation operation, uint8_t code) {
    return operation == Operation::Read ? code : static_cast<uint8_t>(code | 64u);
}

}  // namespace kv
