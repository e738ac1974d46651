#include "client/session.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "client/packet_trace.h"
#include "client/platform.h"
#include "client/trace_decoder.h"
#include "client/wall_clock.h"
#include "vexon/kv1000_io_arg.h"

namespace kvclient {

namespace {

// The driver calls the trace callback synchronously inside an operation, on
// the operation's thread: one active log per thread, so that sessions on
// several threads (each with its own copy of the module) keep their own.
thread_local TraceLog* active_log = nullptr;

void record_trace(PacketTrace* trace) {
    if (active_log != nullptr && trace != nullptr) {
        active_log->push_back(copy_trace(*trace));
    }
}

constexpr uint8_t request_tag = 0x4B;
constexpr uint8_t status_marker = 0xFF;

std::string host_error(const HostApi& host) {
    if (host.pelkor_last_error == nullptr) {
        return std::string();
    }
    const char* text = host.pelkor_last_error();
    return text != nullptr ? std::string(text) : std::string();
}

// A request the program stopped, with what stopped it when the program's
// stop policy says.
Outcome stopped_outcome(const StopPolicy* policy) {
    const std::string reason = policy != nullptr ? policy->stop_reason() : std::string();
    Outcome outcome;
    outcome.kind = OutcomeKind::Stopped;
    outcome.message =
        "stopped" + (reason.empty() ? std::string() : " by " + reason) + " before the controller answered";
    return outcome;
}

}  // namespace

Session::~Session() {
    close();
}

bool Session::open(const ConnectionOptions& options, Failure& failure) {
    options_ = options;
    if (!open_log(failure)) {
        return false;
    }
    if (LoadResult loaded = load_host_library(options.hostlib_path, host_); !loaded.ok) {
        failure = Failure{OutcomeKind::Setup, loaded.error};
        return false;
    }
    const LoadResult loaded = options.own_module
                                  ? load_driver_module_copy(options.module_path, driver_, module_copy_)
                                  : load_driver_module(options.module_path, driver_);
    if (!loaded.ok) {
        failure = Failure{OutcomeKind::Setup, loaded.error};
        return false;
    }
    trace_installed_ = install_trace();

    int32_t opened = PELKOR_OK;
    if (options.port.empty()) {
        if (host_.pelkor_open_simulator == nullptr || host_.pelkor_default_simulator_settings == nullptr) {
            failure =
                Failure{OutcomeKind::Setup, "the host library " + host_.path +
                                                " has no built-in simulator (no pelkor_open_simulator)"};
            return false;
        }
        PelkorSimulatorSettings settings{};
        host_.pelkor_default_simulator_settings(&settings);
        if (options.simulator) {
            settings = *options.simulator;
        }
        settings.configured_baud = options.baud;
        opened = host_.pelkor_open_simulator(&settings, &port_);
    } else {
        if (host_.pelkor_open_port == nullptr || host_.pelkor_default_settings == nullptr) {
            failure = Failure{OutcomeKind::Setup, "the host library " + host_.path +
                                                      " cannot open serial ports (pelkor_open_port)"};
            return false;
        }
        PelkorPortSettings settings{};
        host_.pelkor_default_settings(&settings);
        settings.baud_rate = options.baud;
        settings.break_ms = static_cast<uint8_t>(options.break_ms);
        if (options.framing) {
            settings.data_bits = options.framing->data_bits;
            settings.parity = options.framing->parity;
            settings.stop_bits = options.framing->stop_bits;
        }
        opened = host_.pelkor_open_port(options.port.c_str(), &settings, &port_);
    }
    if (opened != PELKOR_OK) {
        failure =
            Failure{OutcomeKind::PortFailure,
                    "port failure: " + open_failure_text(options.port.empty() ? "the " + port_description()
                                                                              : port_description(),
                                                         host_error(host_))};
        return false;
    }
    port_open_ = true;
    if (log_ != nullptr) {
        // The log's first line is its check: a log that cannot be written
        // (a full disk, a file that takes nothing) fails here, before any
        // request goes out, rather than losing the trace unseen.
        errno = 0;
        const bool written =
            std::fprintf(log_, "%s  opened %s at %lu baud\n", iso8601_now().c_str(),
                         port_description().c_str(), static_cast<unsigned long>(options.baud)) >= 0;
        if (std::fflush(log_) != 0 || !written) {
            failure = Failure{OutcomeKind::Usage, log_failure_text(errno)};
            return false;
        }
    }
    if (stop_policy_ != nullptr) {
        stop_policy_->arm(stop_target());
        stop_armed_ = true;
    }
    return true;
}

StopTarget Session::stop_target() const {
    StopTarget target;
    target.stopped = &stopped_;
    target.notify_communication_close = driver_.notify_communication_close;
    target.close_port = host_.pelkor_close_port;
    target.port = port_;
    target.serial_device = !options_.port.empty();
    return target;
}

void Session::request_stop() {
    kvclient::request_stop(stop_target());
}

bool Session::open_log(Failure& failure) {
    if (options_.log_path.empty()) {
        return true;
    }
    log_ = std::fopen(options_.log_path.c_str(), "a");
    if (log_ == nullptr) {
        failure = Failure{OutcomeKind::Usage, "cannot open the log " + options_.log_path +
                                                  " for appending: " + std::strerror(errno)};
        return false;
    }
    return true;
}

// Each reply on a line of its own with the wall-clock time of the call's
// end, so a long log can be matched to what the plant did; the
// milliseconds count from the call's first send, as in --trace.
void Session::log_call(const TraceLog& trace) {
    if (log_ == nullptr || trace.empty()) {
        return;
    }
    const std::string now = iso8601_now();
    errno = 0;
    bool written = true;
    for (const TraceEntry& entry : trace) {
        written = std::fprintf(log_, "%s  %s\n", now.c_str(),
                               format_trace_line(entry, trace.front().sent_time).c_str()) >= 0 &&
                  written;
    }
    if (std::fflush(log_) != 0 || !written) {
        log_failed(errno);
    }
}

std::string Session::log_failure_text(int error) const {
    return "cannot write the log " + options_.log_path +
           (error != 0 ? ": " + std::string(std::strerror(error)) : "");
}

void Session::log_failed(int error) {
    // Said once: a log that failed stays failed (a full disk), and the
    // program decides what the loss means.
    if (log_failure_said_) {
        return;
    }
    log_failure_said_ = true;
    if (log_failure_handler_) {
        log_failure_handler_(log_failure_text(error) + ": the packet log is incomplete");
    }
}

void Session::set_request_options(const ConnectionOptions& options) {
    options_.timeout_ms = options.timeout_ms;
    options_.retries = options.retries;
    options_.delay_ms = options.delay_ms;
}

void Session::attach(const DriverApi& driver, uint32_t port, const ConnectionOptions& options) {
    driver_ = driver;
    options_ = options;
    port_ = port;
    attached_ = true;
    trace_installed_ = install_trace();
}

bool Session::install_trace() {
    // Installed for every session, not only with --trace: without it a
    // refused request and an "E0" reply look the same.
    return install_packet_trace(driver_, &record_trace);
}

CallResult Session::call(Operation operation, const Address& address, uint8_t data_type, uint16_t count,
                         void* data) {
    IoArg io_arg{};
    io_arg.tag = request_tag;
    io_arg.device_code = address.device_code;
    kv1000_set_io_arg_address(&io_arg, address.address);
    io_arg.bit = address.bit;

    IoRequest request{};
    request.io_arg = &io_arg;
    request.data_type = data_type;
    request.offset = 0;
    request.count = count;
    request.data = data;
    request.post_delay_ms = static_cast<uint8_t>(options_.delay_ms);
    request.timeout_ms = static_cast<uint16_t>(options_.timeout_ms);
    request.retry_limit = static_cast<uint8_t>(options_.retries);

    CallResult result;
    if (stopped()) {
        // The driver is closed for good: it would answer "carried out"
        // without touching the buffer.
        result.outcome = stopped_outcome(stop_policy_);
        return result;
    }
    StatusReply status{status_marker, status_marker};
    active_log = &result.trace;
    int32_t done = 0;
    switch (operation) {
        case Operation::Read:
            done = driver_.read_command(port_, &request, &status);
            break;
        case Operation::Write:
            done = driver_.write_command(port_, &request, &status);
            break;
        case Operation::Force:
            done = driver_.force_command(port_, &request, &status);
            break;
    }
    active_log = nullptr;
    for (const TraceEntry& entry : result.trace) {
        if (session_trace_.size() == kept_trace_records) {
            session_trace_.pop_front();
        }
        session_trace_.push_back(entry);
    }
    log_call(result.trace);

    OperationReport report;
    report.operation = operation;
    report.device_code = address.device_code;
    report.result = done;
    report.status = status;
    report.trace = &result.trace;
    report.trace_installed = trace_installed_;
    result.outcome = classify(report);
    if (stopped()) {
        // Whatever the driver made of the stop (a time-out, "carried out"
        // with nothing stored), the program asked for it.
        result.outcome = stopped_outcome(stop_policy_);
        return result;
    }
    // The host library knows which port call failed, and why; taken before
    // the port's condition is asked for. A hang-up is named by the condition.
    const std::string why =
        result.outcome.kind == OutcomeKind::PortFailure && !attached_ ? host_error(host_) : std::string();
    note_port_condition(result);
    if (!why.empty() && result.outcome.message.find("hung up") == std::string::npos) {
        result.outcome.message += ": " + why;
    }
    return result;
}

void Session::note_port_condition(CallResult& result) {
    if (!port_open_ || host_.pelkor_port_condition == nullptr) {
        return;
    }
    uint32_t reopened = reopened_;
    const int32_t condition = host_.pelkor_port_condition(port_, &reopened);
    result.port_back = reopened != reopened_;
    reopened_ = reopened;
    if (condition == PELKOR_HUNG_UP && result.outcome.kind != OutcomeKind::Success) {
        result.outcome.message += ": the port hung up (the device has gone)";
    }
}

std::string Session::port_description() const {
    return port_name(options_);
}

std::string port_name(const ConnectionOptions& options) {
    return options.port.empty() ? "built-in simulator" : options.port;
}

std::string open_failure_text(const std::string& port, std::string reason) {
    // The host library's reason names the port too ("no such serial
    // device: /dev/ttyUSB9", "cannot open the built-in simulator: ...");
    // said once is enough.
    const std::string lead = "cannot open " + port;
    if (reason.compare(0, lead.size() + 2, lead + ": ") == 0) {
        reason.erase(0, lead.size() + 2);
    }
    for (const std::string& mention : {": " + port, " for " + port, " opening " + port}) {
        const size_t at = reason.find(mention);
        const size_t end = at + mention.size();
        if (at != std::string::npos && (end == reason.size() || reason[end] == ' ' || reason[end] == ':')) {
            reason.erase(at, mention.size());
        }
    }
    return reason.empty() ? lead : lead + ": " + reason;
}

void Session::close() {
    if (log_ != nullptr) {
        errno = 0;
        if (std::fclose(log_) != 0) {
            log_failed(errno);
        }
        log_ = nullptr;
    }
    if (attached_) {
        return;
    }
    if (driver_.notify_communication_close != nullptr) {
        driver_.notify_communication_close();
    }
    if (stop_armed_) {
        stop_policy_->disarm();
    }
    if (port_open_ && host_.pelkor_close_port != nullptr) {
        host_.pelkor_close_port(port_);
    }
    port_open_ = false;
    if (stop_armed_) {
        stop_armed_ = false;
        stop_policy_->closed();
    }
}

bool load_driver_only(const std::string& module_path, const std::string& hostlib_path, DriverApi& driver,
                      Failure& failure, std::string* host_path) {
    HostApi host;
    const LoadResult host_loaded = load_host_library(hostlib_path, host);
    if (!host_loaded.ok && !hostlib_path.empty()) {
        failure = Failure{OutcomeKind::Setup, host_loaded.error};
        return false;
    }
    if (LoadResult loaded = load_driver_module(module_path, driver); !loaded.ok) {
        // The module needs the host library: when that did not load, it is
        // the missing piece, whatever the loader said about the module.
        failure =
            Failure{OutcomeKind::Setup,
                    host_loaded.ok ? loaded.error : host_loaded.error + " (the driver module needs it)"};
        return false;
    }
    if (host_path != nullptr) {
        // A module that found a host library of its own (by its run path)
        // has it loaded now; asking again by name finds that copy.
        const bool known = host_loaded.ok || load_host_library(std::string(), host).ok;
        *host_path = known ? host.path : std::string();
    }
    return true;
}

}  // namespace kvclient
