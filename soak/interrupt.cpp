/*
 * Turns SIGINT and SIGTERM into one flag that, once set, stays set.
 */
#include "soak/interrupt.h"

#include <signal.h>

namespace kvsoak {

namespace {

std::atomic<bool> interrupted{false};
// A lock taken in the handler could deadlock with the thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void on_interrupt(int) {
    interrupted.store(true);
}

}  // namespace

const std::atomic<bool>& stop_on_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return interrupted;
}

}  // namespace kvsoak
