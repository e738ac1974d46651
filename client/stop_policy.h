// How a program's own stop request reaches an open session. The library
// installs no signal or console handler of its own: a command-line program
// may end on Ctrl-C, a gateway may take SIGHUP to reload and must never
// close its line for it. Each program gives the session the policy that
// fits it, and the session arms it while its port is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kvclient {

// What a stop policy may act on while the port is open. Every member is
// safe to use from a signal handler and from any thread.
struct StopTarget {
    std::atomic<bool>* stopped = nullptr;               // the session's own mark
    int32_t (*notify_communication_close)() = nullptr;  // the driver's: only sets its closed flag
    int32_t (*close_port)(uint32_t) = nullptr;          // the host library's, for a forced end only
    uint32_t port = 0;
    bool serial_device = false;  // a real port, whose settings the close puts back
};

// Marks the session stopped and tells the driver that communication
// closes, so that the request under way ends at its next poll of the line.
// The driver stays closed for as long as its module is loaded: every later
// call of that session fails as stopped, never with values.
void request_stop(const StopTarget& target) noexcept;

class StopPolicy {
  public:
    virtual ~StopPolicy() = default;
    // The session's port has opened: from now on a stop reaches it through
    // `target`, which stays valid until disarm() returns.
    virtual void arm(const StopTarget& target) = 0;
    // The port is about to close: `target` is no longer to be used.
    virtual void disarm() = 0;
    // The port has closed and has its own settings back.
    virtual void closed() {}
    // What stopped the session, in the program's words ("SIGTERM"), for the
    // message of a request it stopped; empty when the program does not say.
    // Asked after the request has returned, never from a signal handler.
    virtual std::string stop_reason() const { return std::string(); }
};

}  // namespace kvclient
