#include "tests/support/trace_recorder.h"

#include <algorithm>
#include <utility>

#include "link/link_state.h"

namespace kv::test {

namespace {

// The trace callback is a plain function pointer, so the test's function
// waits here for it.
std::function<void(const PacketTrace&)>& recorder() {
    static std::function<void(const PacketTrace&)> function;
    return function;
}

void on_trace(PacketTrace* trace) {
    recorder()(*trace);
}

}  // namespace

void record_traces(std::function<void(const PacketTrace&)> record) {
    recorder() = std::move(record);
    link_state.trace_callback = &on_trace;
}

void stop_recording_traces() {
    link_state.trace_callback = nullptr;
    recorder() = nullptr;
}

std::string reply_text(const PacketTrace& trace) {
    return std::string(trace.reply_text, std::min<size_t>(trace.reply_length, ReceiveBufferSize));
}

std::string sent_text(const PacketTrace& trace) {
    return std::string(trace.sent_text, trace.sent_length);
}

}  // namespace kv::test
