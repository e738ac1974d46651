#include "client/trace_entry.h"

namespace kvclient {

namespace {
// The driver's send and receive buffers; a count beyond them would not be
// a text the driver sent or received.
constexpr uint32_t max_sent_bytes = 128;
constexpr uint32_t max_reply_bytes = 1264;
}  // namespace

TraceEntry copy_trace(const PacketTrace& trace) {
    TraceEntry entry;
    entry.port = trace.port;
    entry.operation = trace.operation;
    entry.result = trace.result;
    entry.read_error = trace.read_error;
    entry.sent_time = trace.sent_time;
    entry.reply_time = trace.reply_time;
    if (trace.sent_text != nullptr) {
        const uint32_t length = trace.sent_length < max_sent_bytes ? trace.sent_length : max_sent_bytes;
        entry.sent.assign(trace.sent_text, length);
    }
    if (trace.reply_text != nullptr) {
        const uint32_t length = trace.reply_length < max_reply_bytes ? trace.reply_length : max_reply_bytes;
        entry.reply.assign(trace.reply_text, length);
    }
    return entry;
}

}  // namespace kvclient
