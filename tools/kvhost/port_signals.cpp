#include "tools/kvhost/port_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/kvhost/terminal.h"

namespace kvhost {
namespace {

volatile std::sig_atomic_t received_signal = 0;

// The open session's target. A handler only reads it; it is written
// before the handlers are installed and cleared before the port closes.
kvclient::StopTarget armed_target;
std::atomic<bool> target_armed{false};

// The signal that stopped the request under way: a port signal, or the
// Ctrl-C that ends a --watch.
volatile std::sig_atomic_t stopping_signal = 0;

void stop_armed_session(int signal) {
    if (target_armed.load()) {
        stopping_signal = signal;
        kvclient::request_stop(armed_target);
    }
}

void on_port_signal(int signal) {
    received_signal = signal;
    stop_armed_session(signal);
}

constexpr int PortSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// A forced end of the process (on Windows: the console closed) closes the
// port first, so that the port gets its own settings back.
std::atomic<bool> release_pending{false};

void release_open_port() {
    if (release_pending.exchange(false) && armed_target.close_port != nullptr) {
        armed_target.close_port(armed_target.port);
    }
}

class PortStopPolicy final : public kvclient::StopPolicy {
  public:
    void arm(const kvclient::StopTarget& target) override {
        armed_target = target;
        target_armed = true;
        release_pending = true;
        terminal::release_before_forced_end(&release_open_port);
        if (target.serial_device) {
            for (int signal : PortSignals) {
                // A signal the caller's parent ignores stays ignored.
                if (std::signal(signal, on_port_signal) == SIG_IGN) {
                    std::signal(signal, SIG_IGN);
                }
            }
        }
    }

    void disarm() override {
        release_pending = false;
        target_armed = false;
    }

    void closed() override { end_by_port_signal(); }

    std::string stop_reason() const override { return signal_name(stopping_signal); }
};

}  // namespace

kvclient::StopPolicy& port_stop_policy() {
    static PortStopPolicy policy;
    return policy;
}

void stop_request_under_way(int signal) {
    stop_armed_session(signal);
}

std::string signal_name(int signal) {
    switch (signal) {
        case 0:
            return std::string();
        case SIGINT:
            return "Ctrl-C (SIGINT)";
        case SIGTERM:
            return "SIGTERM";
#ifdef SIGHUP
        case SIGHUP:
            return "SIGHUP (the terminal closed)";
#endif
        default:
            return "signal " + std::to_string(signal);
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
