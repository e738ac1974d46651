// What a soak counts. The worker process fills it in memory shared with
// the supervisor, so the figures survive the worker's crash or hang.
#pragma once

#include <atomic>
#include <cstdint>

#include "soak/corruption.h"

namespace kvsoak {

enum class Operation : uint8_t {
    WriteWords,
    ReadWords,
    WriteTimerSets,
    ReadTimerSets,
    ForceRelay,
    ReadRelays
};
constexpr uint32_t OperationKinds = 6;
const char* operation_name(Operation op);

struct Counters {
    std::atomic<uint64_t> progress{0};  // requests finished; the supervisor watches it for hangs
    uint64_t requests = 0;
    uint64_t succeeded = 0;
    uint64_t failed = 0;
    uint64_t by_operation[OperationKinds] = {};
    uint64_t failed_by_operation[OperationKinds] = {};
    uint64_t failures_by_status[256] = {};
    uint64_t corruptions[CorruptionKinds] = {};  // wrong elements (BadSeparator: damaged replies)
    uint64_t elements_checked = 0;               // read elements compared with a known value
    uint64_t elements_resynced = 0;              // unknown elements settled by a read
    uint64_t guard_overruns = 0;                 // bytes changed outside a request's buffer
    uint64_t outside_limits = 0;  // in virtual time: requests beyond their time-out and retries
    uint64_t virtual_ms = 0;      // in virtual time: the line's time so far
    uint64_t rss_start_kb = 0;
    uint64_t rss_end_kb = 0;
    uint64_t elapsed_ms = 0;
    char current[96] = {};         // the request in progress, for a hang report
    char first_outside[320] = {};  // the first request beyond its limits, and how
    char setup_error[160] = {};
    std::atomic<bool> stop{false};  // set by the supervisor: end after the request in progress
};

// The silent corruptions counted so far, by whether a reply check can see
// them, and the undetectable ones against the reads made (the figure that
// does not depend on the mix of reads and writes).
struct CorruptionTotals {
    uint64_t detectable = 0;
    uint64_t undetectable = 0;
    uint64_t reads = 0;  // read requests made, successful or not
    double undetectable_per_million_reads = 0;
};
CorruptionTotals corruption_totals(const Counters& c);

}  // namespace kvsoak
