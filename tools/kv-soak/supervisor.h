// Runs the soak's worker in a child process of its own, so that a crash or
// a hang of the driver is counted instead of ending the soak unreported.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "counters.h"

namespace kvsoak {

// Counters in memory shared with the children forked after this call.
Counters* shared_counters();

struct WorkerEnd {
    bool crashed = false;  // ended by a signal
    int signal = 0;
    bool hung = false;  // no request finished for the hang limit; killed
    int exit_code = 0;  // when it exited
};

// Forks, runs `worker` in the child (its result is the child's exit code)
// and watches it: no progress in `counters` for `hang_seconds` is a hang.
// `interrupt` set in this process asks the worker to stop after its
// request in progress.
// Every `progress_seconds` (0: never) a line of figures goes to stderr.
WorkerEnd supervise(Counters& counters, const std::function<int()>& worker, uint32_t hang_seconds,
                    uint32_t progress_seconds, const std::atomic<bool>& interrupt);

// The resident set of this process, in KiB.
uint64_t resident_kb();

}  // namespace kvsoak
