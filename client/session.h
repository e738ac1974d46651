// One conversation with the controller through the driver module: load the
// host library and the module, install the trace callback, open the port
// (a serial device, or the host library's built-in simulator), run
// requests, and close it all again.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "client/address.h"
#include "client/line_framing.h"
#include "client/module_loader.h"
#include "client/outcome.h"
#include "client/stop_policy.h"
#include "client/trace_entry.h"

namespace kvclient {

struct ConnectionOptions {
    std::string port;  // empty: the built-in simulator
    uint32_t baud = 9600;
    std::optional<LineFraming> framing;  // serial devices only; none: the host library's default
    uint32_t timeout_ms = 3000;
    uint32_t retries = 3;
    uint32_t delay_ms = 0;
    uint32_t break_ms = 0;  // serial devices only; 0: the host library's default break
    bool trace = false;
    std::string log_path;     // empty: no packet log
    bool quiet = false;       // nothing on standard output on success
    std::string module_path;  // empty: the default search
    std::string hostlib_path;
    // A copy of the driver module for this session alone, unloaded when it
    // ends: for a process with several sessions, at once or one after
    // another (the module keeps one link, and its close, while loaded).
    bool own_module = false;
    // The built-in simulator's settings (its configured rate is `baud`);
    // none: the host library's defaults.
    std::optional<PelkorSimulatorSettings> simulator;
};

// Why a session or a plan could not start; the kind says which
// (Usage, Setup, PortFailure ...), the message says it in one line.
struct Failure {
    OutcomeKind kind = OutcomeKind::Success;
    std::string message;
};

struct CallResult {
    Outcome outcome;
    TraceLog trace;          // the records of this call
    bool port_back = false;  // the host library reopened the port's device during this call
};

class Session {
  public:
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // How a stop request of the program reaches this session while its
    // port is open; set before open(). None: only request_stop() stops it.
    void set_stop_policy(StopPolicy* policy) { stop_policy_ = policy; }

    // Loads both libraries, installs the trace and opens the port.
    bool open(const ConnectionOptions& options, Failure& failure);

    // Safe from any thread: the request under way ends at its next poll of
    // the line and fails as stopped, as does every later call. The driver
    // keeps its closed state for as long as its module is loaded.
    void request_stop();
    bool stopped() const { return stopped_.load(); }

    // For tests: a driver given as function pointers and a port already open.
    void attach(const DriverApi& driver, uint32_t port, const ConnectionOptions& options);

    // Called once, with a one-line message, when the packet log (--log)
    // stops taking what is written to it; the log is checked when the
    // session opens (open fails then), and after every call and at the close.
    void set_log_failure_handler(std::function<void(const std::string&)> handler) {
        log_failure_handler_ = std::move(handler);
    }

    // The per-request settings (time-out, retries, delay) of the next calls;
    // the port, the rate and the libraries stay as opened.
    void set_request_options(const ConnectionOptions& options);
    const ConnectionOptions& options() const { return options_; }

    CallResult call(Operation operation, const Address& address, uint8_t data_type, uint16_t count,
                    void* data);

    // The session's most recent trace records, at most kept_trace_records:
    // a --watch or a shell that runs for days keeps a bounded trace, and
    // each call drops the oldest from the front in constant time.
    static constexpr size_t kept_trace_records = 4096;
    const std::deque<TraceEntry>& trace() const { return session_trace_; }
    const DriverApi& driver() const { return driver_; }
    const HostApi& host() const { return host_; }
    uint32_t port() const { return port_; }
    std::string port_description() const;

  private:
    bool install_trace();
    bool open_log(Failure& failure);
    void log_call(const TraceLog& trace);
    void log_failed(int error);
    std::string log_failure_text(int error) const;
    // A hang-up named in a failure's message, and a reopen noted.
    void note_port_condition(CallResult& result);
    void close();
    StopTarget stop_target() const;

    platform::LibraryCopy module_copy_;  // with own_module; unloaded after close()
    DriverApi driver_;
    HostApi host_;
    ConnectionOptions options_;
    uint32_t port_ = 0;
    bool port_open_ = false;
    bool attached_ = false;
    bool trace_installed_ = false;
    uint32_t reopened_ = 0;  // how often the host library had reopened the port, at the last call
    std::deque<TraceEntry> session_trace_;
    std::FILE* log_ = nullptr;  // --log: every call's trace, appended
    std::function<void(const std::string&)> log_failure_handler_;
    bool log_failure_said_ = false;
    StopPolicy* stop_policy_ = nullptr;
    bool stop_armed_ = false;
    // Set by a stop request, from any thread or a signal handler.
    mutable std::atomic<bool> stopped_{false};
};

// What kvhost calls the port of `options`: the device path, or "built-in simulator".
std::string port_name(const ConnectionOptions& options);

// "cannot open PORT: REASON", with the host library's `reason` freed of
// its own mention of the port.
std::string open_failure_text(const std::string& port, std::string reason);

// Only the driver module, for the catalogues and the version: the host
// library is loaded first when it can be, so that the module binds to it.
// host_path, when given, gets the host library's full path.
bool load_driver_only(const std::string& module_path, const std::string& hostlib_path, DriverApi& driver,
                      Failure& failure, std::string* host_path = nullptr);

}  // namespace kvclient
