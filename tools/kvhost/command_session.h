// The steps a command that talks to the controller takes before its first
// request: settle and check its connection options, then
// open the session (warning first when --timeout is shorter than the
// longest reply needs). connection_ready and open_session print their
// failure against `context` and leave the exit code in `code` when they
// return false.
#pragma once

#include <cstdint>
#include <string>

#include "client/outcome_advice.h"
#include "client/request_plan.h"
#include "tools/kvhost/command_output.h"
#include "tools/kvhost/session_lease.h"

namespace kvhost {

using namespace kvclient;

bool connection_ready(ConnectionOptions& connection, const CommandOutput& output, const std::string& context,
                      int& code);

// connection_ready, then --quiet against --json, for a command whose one
// result is either printed or one JSON document (write, force, dump).
bool one_result_ready(ConnectionOptions& connection, const CommandOutput& output, const std::string& context,
                      int& code);

bool open_session(SessionLease& lease, const ConnectionOptions& connection, uint32_t needed_ms,
                  CommandOutput& output, const std::string& context, int& code);

}  // namespace kvhost
