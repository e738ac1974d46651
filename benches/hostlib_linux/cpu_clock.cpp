/*
 * Combines the monotonic clock, the process's CPU clock and its usage record in one reading; only
 * the difference of two readings is meaningful, since the monotonic clock's starting point is
 * unspecified.
 */
#include "benches/hostlib_linux/cpu_clock.h"

#include <sys/resource.h>

#include <ctime>

namespace kv::bench {
namespace {

uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

ClockReading read_clocks() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_PROCESS_CPUTIME_ID),
            static_cast<uint64_t>(usage.ru_nvcsw)};
}

}  // namespace kv::bench
