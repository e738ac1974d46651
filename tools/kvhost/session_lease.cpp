#include "session_lease.h"

namespace kvhost {

namespace {

Session* shell_session = nullptr;
ConnectionOptions shell_options;  // as the shell was started

// A link setting the command gave that the shell's link does not have. One
// left at its default is taken to be the shell's.
const char* conflicting_link_option(const ConnectionOptions& given, const ConnectionOptions& shell) {
    const ConnectionOptions defaults;
    if (given.port != defaults.port && given.port != shell.port) {
        return "--port";
    }
    if (given.baud != defaults.baud && given.baud != shell.baud) {
        return "--baud";
    }
    if (given.framing && !(shell.framing && given.framing->data_bits == shell.framing->data_bits &&
                           given.framing->parity == shell.framing->parity &&
                           given.framing->stop_bits == shell.framing->stop_bits)) {
        return "--framing";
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

}  // namespace

bool SessionLease::open(const ConnectionOptions& options, Failure& failure) {
    if (shell_session != nullptr) {
        if (const char* option = conflicting_link_option(options, shell_session->options())) {
            failure = Failure{ExitUsage, std::string(option) +
                                             " is set when the shell starts; this shell talks to " +
                                             shell_session->port_description()};
            return false;
        }
        // A per-request setting the command left at its default is the
        // shell's.
        const ConnectionOptions defaults;
        const ConnectionOptions& shell = shell_options;
        ConnectionOptions request = options;
        request.timeout_ms =
            options.timeout_ms != defaults.timeout_ms ? options.timeout_ms : shell.timeout_ms;
        request.retries = options.retries != defaults.retries ? options.retries : shell.retries;
        request.delay_ms = options.delay_ms != defaults.delay_ms ? options.delay_ms : shell.delay_ms;
        shell_session->set_request_options(request);
        shared_ = shell_session;
        return true;
    }
    own_ = std::make_unique<Session>();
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
