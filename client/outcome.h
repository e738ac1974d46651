// What ended an operation, in words and as an exit code, from the driver's
// result, its status bytes and the packet trace of the call.
//
// The status byte alone is ambiguous: 7 (71 for write and force) is both
// "refused by the driver" and "the controller answered E0", and 6 or 63
// does not say which error digit came. The trace resolves both: a refused
// request never reaches the port, so it has no trace record, and an error
// reply's record carries its digit.
#pragma once

#include <cstdint>
#include <string>

#include "client/trace_entry.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_codes.h"

namespace kvclient {

// The data operations, with the numbers the packet trace gives them.
enum class Operation : uint8_t {
    Read = KV1000_OPERATION_READ,
    Write = KV1000_OPERATION_WRITE,
    Force = KV1000_OPERATION_FORCE,
};

enum class OutcomeKind : uint8_t {
    Success,
    Refused,
    TimedOut,
    ControllerError,
    BadReply,
    PortFailure,
    UnknownFailure,
    // Before or outside a request: a bad address, count, value or option
    // (Usage); the module or host library missing or lacking a function
    // (Setup); the program asked the session to stop (Stopped).
    Usage,
    Setup,
    Stopped,
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::Success;
    std::string message;   // one line, empty on success
    uint8_t status = 0;    // StatusReply.code on failure
    char error_digit = 0;  // '0' to '5' for a controller error, when the trace shows it
    // A write's or force's elements that the controller took, from its
    // first on (the runner counts them): all of them on success; on a
    // failure, those of the commands it accepted before the one that
    // failed. `written_range` names them ("DM65526 to DM65533"), empty
    // when none.
    uint32_t written_elements = 0;
    std::string written_range{};
};

struct OperationReport {
    Operation operation = Operation::Read;
    uint16_t device_code = 0;
    int32_t result = 0;
    StatusReply status{};
    const TraceLog* trace = nullptr;  // the records of this call only
    bool trace_installed = true;      // the driver took the trace option
};

Outcome classify(const OperationReport& report);

std::string_view outcome_kind_name(OutcomeKind kind);

}  // namespace kvclient
