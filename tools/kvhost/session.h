// One conversation with the controller through the driver module: load the
// host library and the module, install the trace callback, open the port
// (a serial device, or the host library's built-in simulator), run
// requests, and close it all again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "address.h"
#include "exit_codes.h"
#include "line_framing.h"
#include "module_loader.h"
#include "outcome.h"
#include "trace_entry.h"

namespace kvhost {

struct ConnectionOptions {
    std::string port;  // empty: the built-in simulator
    uint32_t baud = 9600;
    std::optional<LineFraming> framing;  // serial devices only; none: the host library's default
    uint32_t timeout_ms = 3000;
    uint32_t retries = 3;
    uint32_t delay_ms = 0;
    uint32_t break_ms = 0;  // serial devices only; 0: the host library's default break
    bool trace = false;
    std::string module_path;  // empty: the default search
    std::string hostlib_path;
};

struct Failure {
    ExitCode exit_code = ExitSuccess;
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

    // Loads both libraries, installs the trace and opens the port.
    bool open(const ConnectionOptions& options, Failure& failure);

    // For tests: a driver given as function pointers and a port already open.
    void attach(const DriverApi& driver, uint32_t port, const ConnectionOptions& options);

    CallResult call(Operation operation, const Address& address, uint8_t data_type, uint16_t count,
                    void* data);

    const TraceLog& trace() const { return session_trace_; }
    const DriverApi& driver() const { return driver_; }
    const HostApi& host() const { return host_; }
    uint32_t port() const { return port_; }
    std::string port_description() const;

  private:
    bool install_trace();
    // A hang-up named in a failure's message, and a reopen noted.
    void note_port_condition(CallResult& result);
    void close();

    DriverApi driver_;
    HostApi host_;
    ConnectionOptions options_;
    uint32_t port_ = 0;
    bool port_open_ = false;
    bool attached_ = false;
    bool trace_installed_ = false;
    uint32_t reopened_ = 0;  // how often the host library had reopened the port, at the last call
    TraceLog session_trace_;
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

}  // namespace kvhost
