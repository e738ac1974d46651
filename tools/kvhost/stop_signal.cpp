#include "stop_signal.h"

#include <csignal>

#include "port_signals.h"

namespace kvhost {

namespace {

volatile std::sig_atomic_t stop_flag = 0;

void on_interrupt(int) {
    stop_flag = 1;
}

}  // namespace

bool stop_requested() {
    return stop_flag != 0 || port_signal() != 0;
}

// A kvhost started with Ctrl-C ignored (in the background of a script)
// keeps ignoring it.
void install_stop_handler() {
    if (std::signal(SIGINT, on_interrupt) == SIG_IGN) {
        std::signal(SIGINT, SIG_IGN);
    }
}

}  // namespace kvhost
