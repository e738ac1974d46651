/*
 * Notes an arriving signal and tells the driver to close communication, leaving the rest to normal
 * code. The handlers are armed first, port_signal is asked while work goes on, and
 * end_by_port_signal comes last.
 */
#include "port_signals.h"

#include <csignal>
#include <cstdio>

namespace kvhost {
namespace {

volatile std::sig_atomic_t received_signal = 0;
int32_t (*close_driver_communication)() = nullptr;

// notify_communication_close only sets the driver's closed flag, which is
// safe from a signal handler.
void on_port_signal(int signal) {
    received_signal = signal;
    if (close_driver_communication != nullptr) {
        close_driver_communication();
    }
}

constexpr int PortSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

}  // namespace

void arm_port_signals(int32_t (*close_communication)()) {
    // Set before the handlers go in, so that a signal arriving at once finds it.
    close_driver_communication = close_communication;
    for (int signal : PortSignals) {
        // std::signal returns the previous handler, which shows whether the signal was ignored.
        if (std::signal(signal, on_port_signal) == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
}

int port_signal() {
    return received_signal;
}

void end_by_port_signal() {
    const int signal = received_signal;
    if (signal == 0) {
        return;
    }
    std::fflush(nullptr);
    // Without the default action back in place, raise would only run on_port_signal again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace kvhost
