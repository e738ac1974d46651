#include "hostlib/linux/monotonic_clock.h"

#include <cerrno>

namespace kv::hostlib {

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

timespec to_timespec(uint64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1'000'000'000u);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000u);
    return t;
}

void sleep_until_ns(uint64_t deadline_ns) {
    // An absolute deadline makes a restart after a signal neither shorten
    // nor stretch the pause.
    const timespec deadline = to_timespec(deadline_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace kv::hostlib
