#include "tools/kvhost/session_lease.h"

#include "tools/kvhost/port_signals.h"

namespace kvhost {

namespace {

Session* shell_session = nullptr;
ConnectionOptions shell_options;  // as the shell was started

bool same_framing(const std::optional<LineFraming>& a, const std::optional<LineFraming>& b) {
    // Two missing framings are equal; the fields are read only when both are present.
    return a.has_value() == b.has_value() &&
           (!a || (a->data_bits == b->data_bits && a->parity == b->parity && a->stop_bits == b->stop_bits));
}

// A link setting the command gave that the shell's link does not have. One
// left at its default is taken to be the shell's.
const char* conflicting_link_option(const ConnectionOptions& given, const ConnectionOptions& shell) {
    const ConnectionOptions defaults;
    if (given.port != defaults.port && given.port != shell.port) {
        return "--port";
    }
    // With a shell at 19200, a command's 38400 is a conflict, while 9600, the default, passes and
    // the link stays at 19200.
    if (given.baud != defaults.baud && given.baud != shell.baud) {
        return "--baud";
    }
    if (given.framing && !same_framing(given.framing, shell.framing)) {
        return "--framing";
    }
    if (given.break_ms != defaults.break_ms && given.break_ms != shell.break_ms) {
        return "--break-ms";
    }
    if (given.log_path != defaults.log_path && given.log_path != shell.log_path) {
        return "--log";
    }
    if (given.module_path != defaults.module_path && given.module_path != shell.module_path) {
        return "--module";
    }
    if (given.hostlib_path != defaults.hostlib_path && given.hostlib_path != shell.hostlib_path) {
        return "--hostlib";
    }
    return nullptr;
}

template <typename T>
T given_or_shell(T given, T fallback, T default_value) {
    // With a default time-out of 3000, a given 5000 wins and a given 3000 yields to the shell's.
    return given != default_value ? given : fallback;
}

}  // namespace

bool resolve_connection(ConnectionOptions& options, Failure& failure) {
    if (shell_session == nullptr) {
        return true;
    }
    if (const char* option = conflicting_link_option(options, shell_options)) {
        failure =
            Failure{kvclient::OutcomeKind::Usage,
                    std::string(option) + " is set when the shell starts; this shell talks to " +
                        std::string(shell_options.port.empty() ? "the " : "") + port_name(shell_options)};
        return false;
    }
    const ConnectionOptions defaults;
    ConnectionOptions resolved = shell_options;
    resolved.timeout_ms = given_or_shell(options.timeout_ms, shell_options.timeout_ms, defaults.timeout_ms);
    resolved.retries = given_or_shell(options.retries, shell_options.retries, defaults.retries);
    resolved.delay_ms = given_or_shell(options.delay_ms, shell_options.delay_ms, defaults.delay_ms);
    resolved.trace = options.trace || shell_options.trace;
    resolved.quiet = options.quiet || shell_options.quiet;
    options = resolved;
    return true;
}

SessionLease::~SessionLease() {
    if (shared_ != nullptr) {
        shared_->set_log_failure_handler(nullptr);
    }
}

bool SessionLease::open(const ConnectionOptions& options, Failure& failure) {
    if (shell_session != nullptr) {
        ConnectionOptions resolved = options;
        if (!resolve_connection(resolved, failure)) {
            return false;
        }
        shell_session->set_request_options(resolved);
        shared_ = shell_session;
        return true;
    }
    own_ = std::make_unique<Session>();
    own_->set_stop_policy(&port_stop_policy());
    return own_->open(options, failure);
}

void share_session(Session* session) {
    shell_session = session;
    shell_options = session != nullptr ? session->options() : ConnectionOptions{};
}

bool in_shell() {
    return shell_session != nullptr;
}

}  // namespace kvhost
