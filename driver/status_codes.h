// Status codes written into StatusReply when a data operation fails, and the
// operations that write them; the values are those of the public codes.
#pragma once

#include <cstdint>

#include "vexon/kv1000_codes.h"

namespace kv {

// The read reports these values; write and force report them with bit 6 set.
enum StatusCode : uint8_t {
    RequestRejected = KV1000_STATUS_REQUEST_REJECTED,
    PortFailed = KV1000_STATUS_PORT_FAILED,
    StatusBadFrame = KV1000_STATUS_BAD_FRAME,
    StatusTimedOut = KV1000_STATUS_TIMED_OUT,
    StatusErrorReplyE1E4 = KV1000_STATUS_ERROR_REPLY_E1E4,
    StatusErrorReplyE0 = KV1000_STATUS_ERROR_REPLY_E0,
    StatusErrorReplyOther = KV1000_STATUS_ERROR_REPLY_OTHER,
};

// Which data operation runs; also PacketTrace.operation.
enum class Operation : uint8_t {
    Read = KV1000_OPERATION_READ,
    Write = KV1000_OPERATION_WRITE,
    Force = KV1000_OPERATION_FORCE,
};

// Write and force set bit 6 of every code they report.
constexpr uint8_t status_for(Operation operation, uint8_t code) {
    return operation == Operation::Read ? code : static_cast<uint8_t>(code | KV1000_STATUS_WRITE_FORCE_FLAG);
}

}  // namespace kv
