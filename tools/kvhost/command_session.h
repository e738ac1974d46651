// The steps a command that talks to the controller takes before its first
// request: settle and check its connection options, then open the session
// (warning first when --timeout is shorter than the longest reply needs).
// Each prints its failure against `context` and leaves the exit code in
// `code` when it returns false.
#pragma once

#include <cstdint>
#include <string>

#include "command_output.h"
#include "session_lease.h"

namespace kvhost {

bool connection_ready(ConnectionOptions& connection, const CommandOutput& output, const std::string& context,
                      int& code);

bool open_session(SessionLease& lease, const ConnectionOptions& connection, uint32_t needed_ms,
                  CommandOutput& output, const std::string& context, int& code);

}  // namespace kvhost
