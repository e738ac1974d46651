/*
 * Takes a command from parsed connection options to an open session, stopping at the first step
 * that fails. The options are resolved before they are checked, and both come before the port is
 * opened. A false return means the failure is already printed and code is set, so the caller just
 * returns code; on true, code is left as it was.
 */
#include "tools/kvhost/command_session.h"

#include "client/request_timing.h"
#include "tools/kvhost/cli_options.h"

namespace kvhost {

using namespace kvclient;

bool connection_ready(ConnectionOptions& connection, const CommandOutput& output, const std::string& context,
                      int& code) {
    if (Failure failure; !resolve_connection(connection, failure)) {
        code = output.fail(failure, context);
        return false;
    }
    if (std::string problem = connection_problem(connection); !problem.empty()) {
        code = output.fail(ExitUsage, problem, context);
        return false;
    }
    return true;
}

bool one_result_ready(ConnectionOptions& connection, const CommandOutput& output, const std::string& context,
                      int& code) {
    if (!connection_ready(connection, output, context, code)) {
        return false;
    }
    if (output.json() && connection.quiet) {
        code = output.fail(ExitUsage, "--quiet and --json exclude each other", context);
        return false;
    }
    return true;
}

bool open_session(SessionLease& lease, const ConnectionOptions& connection, uint32_t needed_ms,
                  CommandOutput& output, const std::string& context, int& code) {
    for (const ConnectionNote& note : check_connection(connection, option_names, ExchangeNeed{needed_ms})) {
        if (note.warning) {
            output.warn(note.text);
        }
    }
    if (Failure failure; !lease.open(connection, failure)) {
        code = output.fail(failure, context);
        return false;
    }
    // Hooked up only after a successful open, because the lease has no opened session to hand out
    // before that.
    output.watch_log(lease.session());
    return true;
}

}  // namespace kvhost
