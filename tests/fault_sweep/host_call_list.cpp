/*
 * Flattens the virtual host's log into a list with one entry per host call. host_calls_of walks
 * the log once, in order, maps each entry's kind to a host function through call_of and numbers it
 * from that function's running counter, so an ordinal depends on everything logged before it.
 * texts_of then reduces such a list to its transcript lines, in the same order.
 */
#include "tests/fault_sweep/host_call_list.h"

namespace kv::test {
namespace {

HostCall call_of(Call call) {
    switch (call) {
        case Call::GetConfig:
            return HostCall::GetConfig;
        case Call::SetConfig:
            return HostCall::SetConfig;
        case Call::Break:
            return HostCall::Break;
        case Call::Write:
            return HostCall::Write;
        // These four kinds share one counter: an Idle of count 3 followed by a Read of two bytes
        // gives polls 1 to 5.
        case Call::Read:
        case Call::Idle:
        case Call::ReadError:
        case Call::Lost:
            return HostCall::Poll;
        case Call::Flush:
            return HostCall::Flush;
        case Call::Sleep:
            return HostCall::Sleep;
        default:
            return HostCall::Other;
    }
}

}  // namespace

std::vector<HostCallEntry> host_calls_of(const std::vector<LogEntry>& log) {
    std::vector<HostCallEntry> calls;
    // Sized by Other, which must stay the last enumerator or the index runs past the end.
    uint64_t counts[static_cast<unsigned>(HostCall::Other) + 1] = {};
    const auto add = [&](HostCall call, std::string text, size_t length = 0) {
        calls.push_back({call, ++counts[static_cast<unsigned>(call)], std::move(text), length});
    };
    for (const LogEntry& entry : log) {
        const HostCall call = call_of(entry.call);
        switch (entry.call) {
            case Call::Read:
            case Call::Lost:
                for (const char byte : entry.bytes) {
                    add(call,
                        (entry.call == Call::Read ? "poll " : "lost ") + escape_bytes(std::string(1, byte)));
                }
                break;
            case Call::Idle:
                for (uint32_t poll = 0; poll < entry.count; ++poll) {
                    add(call, "poll");
                }
                break;
            // These bypass add, so no counter moves; ordinal 0 marks them, since counted calls
            // start at 1.
            case Call::CloseNotice:
            case Call::Runaway:
                calls.push_back({HostCall::Other, 0, render_log_entry(entry), 0});
                break;
            default:
                add(call, render_log_entry(entry), entry.bytes.size());
                break;
        }
    }
    return calls;
}

std::vector<std::string> texts_of(const std::vector<HostCallEntry>& calls) {
    std::vector<std::string> texts;
    texts.reserve(calls.size());
    for (const HostCallEntry& entry : calls) {
        texts.push_back(entry.text);
    }
    return texts;
}

}  // namespace kv::test
