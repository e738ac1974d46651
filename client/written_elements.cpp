#include "client/written_elements.h"

#include <string_view>

namespace kvclient {

namespace {

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The items one write or set/reset command carries, or 0 for any other
// text (the bracket, the speed command, a read).
uint32_t items_of(std::string_view command) {
    if (starts_with(command, "ST ") || starts_with(command, "RS ") || starts_with(command, "WR ") ||
        starts_with(command, "WS ")) {
        return 1;
    }
    if (!starts_with(command, "WRS ") && !starts_with(command, "WSS ")) {
        return 0;
    }
    // "WRS DM00100 8 v1 ... v8": the count is the third field.
    const size_t device = command.find(' ');
    const size_t count = command.find(' ', device + 1);
    if (count == std::string_view::npos) {
        return 0;
    }
    uint32_t items = 0;
    for (size_t at = count + 1; at < command.size() && command[at] >= '0' && command[at] <= '9'; ++at) {
        items = items * 10 + static_cast<uint32_t>(command[at] - '0');
    }
    return items;
}

}  // namespace

uint32_t accepted_write_elements(const TraceLog& trace) {
    uint32_t elements = 0;
    for (const TraceEntry& entry : trace) {
        if (entry.result == KV1000_RECEIVE_COMPLETE) {
            elements += items_of(entry.sent);
        }
    }
    return elements;
}

}  // namespace kvclient
