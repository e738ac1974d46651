#include "watch_loop.h"

#include <cstdio>

#include "stop_signal.h"

namespace kvhost {

bool next_poll(double watch_seconds, uint32_t polls, uint32_t poll, bool blank_line,
               const CommandOutput& output) {
    if (watch_seconds <= 0 || stop_requested() || (polls != 0 && poll >= polls) || output.output_failed()) {
        return false;
    }
    wait_or_stop(watch_seconds);
    if (stop_requested()) {
        return false;
    }
    if (blank_line) {
        std::printf("\n");
    }
    return true;
}

}  // namespace kvhost
