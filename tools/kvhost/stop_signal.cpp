#include "tools/kvhost/stop_signal.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>

#include "client/platform.h"
#include "tools/kvhost/port_signals.h"

namespace kvhost {

using namespace kvclient;

namespace {

volatile std::sig_atomic_t stop_flag = 0;
volatile std::sig_atomic_t stop_the_request = 0;

void on_interrupt(int signal) {
    stop_flag = 1;
    if (stop_the_request != 0) {
        stop_request_under_way(signal);
    }
}

}  // namespace

void clear_stop_request() {
    stop_flag = 0;
}

void wait_or_stop(double seconds) {
    const auto total_ms = static_cast<uint64_t>(std::llround(seconds * 1000.0));
    uint64_t waited = 0;
    while (waited < total_ms && !stop_requested()) {
        const uint64_t slice = std::min<uint64_t>(50, total_ms - waited);
        platform::sleep_ms(static_cast<uint32_t>(slice));
        waited += slice;
    }
}

bool stop_requested() {
    return stop_flag != 0 || port_signal() != 0;
}

// A kvhost started with Ctrl-C ignored (in the background of a script)
// keeps ignoring it.
void install_stop_handler(StopScope scope) {
    stop_the_request = scope == StopScope::RequestToo ? 1 : 0;
    if (std::signal(SIGINT, on_interrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
}

}  // namespace kvhost
