// kvhost's exit codes and the error kinds of its JSON documents: each kind
// of failure has its own code, so scripts can tell a refused request from a
// silent controller, a broken port or a full disk.
#pragma once

#include <string_view>

#include "client/outcome.h"

namespace kvhost {

using namespace kvclient;

enum ExitCode : int {
    ExitSuccess = 0,
    ExitVerifyFailed = 1,     // demo: a value read back differs from what was written
    ExitUsage = 2,            // bad command line, address or value
    ExitRefused = 3,          // the driver refused the request
    ExitTimedOut = 4,         // the controller did not answer in time, or a signal stopped the request
    ExitControllerError = 5,  // the controller answered with an error reply (E0 to E5)
    ExitBadReply = 6,         // the controller's reply was malformed
    ExitPortFailure = 7,      // the port could not be opened, or a port call failed
    ExitSetupFailure = 8,     // the module or host library could not be loaded, lacks a function,
                              // or answered in a way this kvhost does not know
    ExitOutputFailure = 9,    // the results could not be written (standard output full or closed)
};

// One row per error kind: the `kind` of a JSON error, its exit code and
// what it means. Every failure kvhost reports has one of these kinds.
struct ErrorKindInfo {
    std::string_view kind;
    ExitCode code;
    std::string_view meaning;
};

constexpr ErrorKindInfo error_kind_table[] = {
    {"verify-failed", ExitVerifyFailed, "demo: a value read back differs from what was written"},
    {"usage", ExitUsage, "usage error: bad command, option, address, count or value"},
    {"refused", ExitRefused, "request refused by the driver"},
    {"timed-out", ExitTimedOut, "timed out waiting for the controller, or stopped before it answered"},
    {"stopped", ExitTimedOut, "stopped (a signal, Ctrl-C) before the controller answered"},
    {"controller-error", ExitControllerError, "controller answered an error reply (E0 to E5)"},
    {"bad-reply", ExitBadReply, "malformed reply from the controller"},
    {"port-failure", ExitPortFailure, "port failure (open failed, or a port call failed)"},
    {"setup", ExitSetupFailure, "driver module or host library missing, incompatible or incomplete"},
    {"unknown-failure", ExitSetupFailure, "the driver answered in a way kvhost does not know"},
    {"output", ExitOutputFailure, "the results could not be written to standard output"},
};

// The exit code of an outcome or failure of the client library.
constexpr ExitCode exit_code_of(kvclient::OutcomeKind kind) {
    using kvclient::OutcomeKind;
    switch (kind) {
        case OutcomeKind::Success:
            return ExitSuccess;
        case OutcomeKind::Refused:
            return ExitRefused;
        case OutcomeKind::TimedOut:
        case OutcomeKind::Stopped:  // a stop ends a request as its time-out does
            return ExitTimedOut;
        case OutcomeKind::ControllerError:
            return ExitControllerError;
        case OutcomeKind::BadReply:
            return ExitBadReply;
        case OutcomeKind::PortFailure:
            return ExitPortFailure;
        case OutcomeKind::Usage:
            return ExitUsage;
        case OutcomeKind::Setup:
        case OutcomeKind::UnknownFailure:
            return ExitSetupFailure;
    }
    return ExitSetupFailure;
}

// The kind of a failure known only by its exit code (the first row with
// that code): "usage", "setup", "port-failure" ...
constexpr std::string_view error_kind_of(ExitCode code) {
    for (const ErrorKindInfo& row : error_kind_table) {
        if (row.code == code) {
            return row.kind;
        }
    }
    return "unknown-failure";
}

}  // namespace kvhost
