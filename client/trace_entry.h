// A copy of one packet trace record, taken inside the driver's callback:
// the driver overwrites its record after the next reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexon/kv1000.h"

namespace kvclient {

// The receiver's results, as the trace reports them.
enum ReplyResult : uint8_t {
    ReplyComplete = 0,
    ReplyBadFrame = 2,
    ReplyTimedOut = 3,
    ReplyErrorE1E4 = 6,
    ReplyErrorE0 = 7,
    ReplyErrorOther = 63,
};

struct TraceEntry {
    uint32_t port = 0;
    uint8_t operation = 0;  // 0 read, 1 write, 2 force
    uint8_t result = 0;
    uint8_t read_error = 0;
    std::string sent;
    uint32_t sent_time = 0;
    std::string reply;  // the receive buffer's first reply_length bytes
    uint32_t reply_time = 0;
};

TraceEntry copy_trace(const PacketTrace& trace);

using TraceLog = std::vector<TraceEntry>;

}  // namespace kvclient
