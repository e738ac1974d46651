// A copy of one packet trace record, taken inside the driver's callback:
// the driver overwrites its record after the next reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexon/kv1000.h"
#include "vexon/kv1000_codes.h"

namespace kvclient {

struct TraceEntry {
    uint32_t port = 0;
    uint8_t operation = 0;  // KV1000_OPERATION_READ, _WRITE or _FORCE
    uint8_t result = 0;     // KV1000_RECEIVE_COMPLETE, _BAD_FRAME, _TIMED_OUT or an error reply
    uint8_t read_error = 0;
    std::string sent;
    uint32_t sent_time = 0;
    std::string reply;  // the receive buffer's first reply_length bytes
    uint32_t reply_time = 0;
};

TraceEntry copy_trace(const PacketTrace& trace);

using TraceLog = std::vector<TraceEntry>;

}  // namespace kvclient
