// kvhost's exit codes: each kind of failure has its own, so scripts can
// tell a refused request from a silent controller or a broken port.
#pragma once

#include <string_view>

namespace kvhost {

enum ExitCode : int {
    ExitSuccess = 0,
    ExitVerifyFailed = 1,     // demo: a value read back differs from what was written
    ExitUsage = 2,            // bad command line, address or value
    ExitRefused = 3,          // the driver refused the request
    ExitTimedOut = 4,         // the controller did not answer in time
    ExitControllerError = 5,  // the controller answered with an error reply (E0 to E5)
    ExitBadReply = 6,         // the controller's reply was malformed
    ExitPortFailure = 7,      // the port could not be opened, or a port call failed
    ExitSetupFailure = 8,     // the module or host library could not be loaded, lacks a function,
                              // or answered in a way this kvhost does not know
};

struct ExitCodeInfo {
    ExitCode code;
    std::string_view meaning;
};

constexpr ExitCodeInfo exit_code_table[] = {
    {ExitSuccess, "success"},
    {ExitVerifyFailed, "demo: a value read back differs from what was written"},
    {ExitUsage, "usage error: bad option, address, count or value"},
    {ExitRefused, "request refused by the driver"},
    {ExitTimedOut, "timed out waiting for the controller"},
    {ExitControllerError, "controller answered an error reply (E0 to E5)"},
    {ExitBadReply, "malformed reply from the controller"},
    {ExitPortFailure, "port failure (open failed, or a port call failed)"},
    {ExitSetupFailure, "driver module or host library missing, incompatible or lacking a function"},
};

}  // namespace kvhost
