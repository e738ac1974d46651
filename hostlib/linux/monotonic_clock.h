// The one clock the library uses for time stamps, time-outs and pauses:
// CLOCK_MONOTONIC, which a change of the wall-clock time cannot move.
#pragma once

#include <cstdint>
#include <ctime>

namespace kv::hostlib {

constexpr uint64_t NanosPerMilli = 1'000'000;

uint64_t monotonic_ns();

// Sleeps until the clock reaches deadline_ns, also when signals interrupt
// the sleep.
void sleep_until_ns(uint64_t deadline_ns);

timespec to_timespec(uint64_t ns);

}  // namespace kv::hostlib
