// The virtual host's log as one entry per host call: a run of polls becomes
// one entry per poll, so that "the k-th host call" names one call, and each
// call knows its number among the calls of its own function (what the
// virtual host's fault knobs count).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/virtual/virtual_host.h"

namespace kv::test {

enum class HostCall : uint8_t { GetConfig, SetConfig, Break, Write, Poll, Flush, Sleep, Other };

struct HostCallEntry {
    HostCall call;
    uint64_t ordinal;  // 1 for the first call of its function since the host's reset
    std::string text;  // the call as a transcript line; a poll as "poll <byte>" or "poll"
    size_t length;     // a write: the bytes it was given
};

// The log must run from the host's reset, so that the ordinals are the
// virtual host's own counts.
std::vector<HostCallEntry> host_calls_of(const std::vector<LogEntry>& log);

std::vector<std::string> texts_of(const std::vector<HostCallEntry>& calls);

}  // namespace kv::test
