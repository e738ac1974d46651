// The driver's clock and pause.
#include "hostlib/linux/monotonic_clock.h"
#include "vexon/kv1000.h"

using kv::hostlib::monotonic_ns;
using kv::hostlib::NanosPerMilli;

extern "C" {

// Milliseconds of CLOCK_MONOTONIC; wraps after about 49.7 days, which the
// driver's unsigned differences allow for.
uint32_t sc_getTimeStamp(void) {
    return static_cast<uint32_t>(monotonic_ns() / NanosPerMilli);
}

void sc_sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    kv::hostlib::sleep_until_ns(monotonic_ns() + uint64_t{milliseconds} * NanosPerMilli);
}
}
