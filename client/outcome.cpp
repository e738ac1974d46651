/*
 * Turns one finished driver call into an Outcome. classify first settles what the result alone
 * decides, then strips the write and force flag from the status byte and picks a kind from the
 * remaining base code, using the trace where one code has two meanings. Receiver failures go
 * through from_result, whether the code came from the status or from the trace, and error replies
 * go on to controller_error with the digit found in the trace. The trace is only read, and the
 * written-element fields of Outcome keep their defaults here.
 */
#include "client/outcome.h"

#include "client/device_table.h"
#include "client/trace_decoder.h"
#include "vexon/kv1000_codes.h"

namespace kvclient {

namespace {

// The driver's refusal and the controller's E0 share one status code.
static_assert(KV1000_STATUS_REQUEST_REJECTED == KV1000_STATUS_ERROR_REPLY_E0, "one code for both");

// The bit that sets a write or force status apart from a read's: 71 without it is 7, the code a
// read reports for the same failure.
constexpr uint8_t write_force_bit = KV1000_STATUS_WRITE_FORCE_FLAG;

// Time-outs and bad frames are failures too, but not answers from the controller, so they give
// false here.
bool is_error_reply(uint8_t result) {
    return result == KV1000_RECEIVE_ERROR_REPLY_E1E4 || result == KV1000_RECEIVE_ERROR_REPLY_E0 ||
           result == KV1000_RECEIVE_ERROR_REPLY_OTHER;
}

// Compares the whole text with its line end, so a command that merely starts with these letters
// still counts as a command.
bool is_bracket_text(const std::string& sent) {
    return sent == "CR\r\n" || sent == "CQ\r\n";
}

// The digit of the last reply whose result is `result`.
char digit_of_last(const TraceLog& trace, uint8_t result) {
    // Newest first, so after several attempts the digit is that of the final one.
    for (auto entry = trace.rbegin(); entry != trace.rend(); ++entry) {
        if (entry->result == result) {
            return error_digit(entry->reply);
        }
    }
    // The number 0, not the character '0': controller_error takes it as "no digit known" and uses
    // its fallback text.
    return 0;
}

// The receiver result that ended the call as the trace shows it: the last
// reply's, when that failed; else an error reply to the last command,
// which the driver follows with an accepted close; else 0 (none).
uint8_t ending_result(const TraceLog& trace) {
    if (trace.empty()) {
        return KV1000_RECEIVE_COMPLETE;
    }
    // A failed last reply decides at once, even when it belongs to an opening or closing exchange.
    if (trace.back().result != KV1000_RECEIVE_COMPLETE) {
        return trace.back().result;
    }
    // Example: a command answered E1, then "CQ" accepted. The last reply is complete, so the walk
    // skips "CQ" and returns the command's E1E4 result. A command that timed out before an
    // accepted close gives KV1000_RECEIVE_COMPLETE, since only error replies count here.
    for (auto entry = trace.rbegin(); entry != trace.rend(); ++entry) {
        if (!is_bracket_text(entry->sent)) {
            return is_error_reply(entry->result) ? entry->result : uint8_t{KV1000_RECEIVE_COMPLETE};
        }
    }
    return KV1000_RECEIVE_COMPLETE;
}

Outcome make(OutcomeKind kind, std::string message, uint8_t status, char digit = 0) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.message = std::move(message);
    outcome.status = status;
    outcome.error_digit = digit;
    return outcome;
}

// explain_failure looks for "controller answered E0 (device number error)" at the start of an E0
// message and keeps what follows it, so this wording and that text must stay in step.
Outcome controller_error(uint8_t status, char digit, std::string_view fallback) {
    if (digit >= '0' && digit <= '5') {
        return make(OutcomeKind::ControllerError,
                    std::string("controller answered E") + digit + " (" +
                        std::string(error_digit_meaning(digit)) + ")",
                    status, digit);
    }
    // error_digit stays 0 on this path, and explain_failure then adds no advice.
    return make(OutcomeKind::ControllerError, "controller answered " + std::string(fallback), status);
}

// A failure named by a receiver result (from the status or the trace).
Outcome from_result(uint8_t result, uint8_t status, const TraceLog& trace) {
    // `result` picks the kind and wording, while `status` is stored unchanged, so the Outcome
    // keeps the byte the driver reported.
    switch (result) {
        case KV1000_RECEIVE_BAD_FRAME:
            return make(OutcomeKind::BadReply, "malformed reply from the controller", status);
        case KV1000_RECEIVE_TIMED_OUT:
            return make(OutcomeKind::TimedOut, "timed out waiting for the controller", status);
        case KV1000_RECEIVE_ERROR_REPLY_E1E4:
            return controller_error(status, digit_of_last(trace, KV1000_RECEIVE_ERROR_REPLY_E1E4),
                                    "E1 or E4 (command error or write-protected)");
        case KV1000_RECEIVE_ERROR_REPLY_E0:
            return controller_error(status, digit_of_last(trace, KV1000_RECEIVE_ERROR_REPLY_E0),
                                    "E0 (device number error)");
        case KV1000_RECEIVE_ERROR_REPLY_OTHER:
            return controller_error(status, digit_of_last(trace, KV1000_RECEIVE_ERROR_REPLY_OTHER),
                                    "E2, E3 or E5 (other controller error)");
        default:
            return make(OutcomeKind::UnknownFailure,
                        "the driver failed with status " + std::to_string(status) +
                            ", which is not one of its status codes",
                        status);
    }
}

}  // namespace

std::string_view outcome_kind_name(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Success:
            return "success";
        case OutcomeKind::Refused:
            return "refused";
        case OutcomeKind::TimedOut:
            return "timed-out";
        case OutcomeKind::ControllerError:
            return "controller-error";
        case OutcomeKind::BadReply:
            return "bad-reply";
        case OutcomeKind::PortFailure:
            return "port-failure";
        case OutcomeKind::UnknownFailure:
            return "unknown-failure";
        case OutcomeKind::Usage:
            return "usage";
        case OutcomeKind::Setup:
            return "setup";
        case OutcomeKind::Stopped:
            return "stopped";
    }
    // Reached only by a value outside the enumeration. Without a default case above, compilers can
    // warn when a new kind is not named.
    return "unknown";
}

Outcome classify(const OperationReport& report) {
    // Static, so the reference below has an object to bind to when the report has no trace; a null
    // trace then reads as an empty one.
    static const TraceLog no_trace;
    const TraceLog& trace = report.trace != nullptr ? *report.trace : no_trace;
    if (report.result != 0) {
        // Every exchange is traced, so "carried out" without a single
        // reply is the driver's answer once communication has closed: it
        // touched nothing, and the buffer holds no data.
        if (report.trace_installed && trace.empty()) {
            return make(OutcomeKind::Stopped,
                        "the driver's communication is closed: nothing was read or written", 0);
        }
        // A default Outcome is Success with an empty message. Without an installed trace, an empty
        // one proves nothing, so the driver's answer is accepted.
        return Outcome{};
    }
    const uint8_t status = report.status.code;
    uint8_t base = status;
    // A write or force status must carry the flag. One without it is reported as unknown rather
    // than read as a read's code.
    if (report.operation != Operation::Read) {
        if ((status & write_force_bit) == 0) {
            return make(OutcomeKind::UnknownFailure,
                        "the driver failed with status " + std::to_string(status) +
                            ", which is not one of its status codes",
                        status);
        }
        base = static_cast<uint8_t>(status & ~write_force_bit);
    }

    switch (base) {
        case KV1000_STATUS_REQUEST_REJECTED:
            // Without a trace the two meanings of this code cannot be told apart, so the message
            // names both.
            if (!report.trace_installed) {
                return make(
                    OutcomeKind::Refused,
                    "request refused by the driver, or the controller answered E0 (device number error)",
                    status);
            }
            if (trace.empty()) {
                return make(OutcomeKind::Refused, "request refused by the driver", status);
            }
            return controller_error(status, digit_of_last(trace, KV1000_RECEIVE_ERROR_REPLY_E0),
                                    "E0 (device number error)");
        case KV1000_STATUS_PORT_FAILED: {
            // A force on a bit of a DM, EM or FM word reads and writes the
            // word itself, and reports any failure of either half as a port
            // failure; the trace shows what really ended it.
            const DeviceInfo* device = find_device(report.device_code);
            // A device code missing from the table counts as no word bit, and its failure stays a
            // plain port failure.
            const bool word_bit_force = report.operation == Operation::Force && device != nullptr &&
                                        device->kind == DeviceKind::WordBit;
            if (word_bit_force) {
                const uint8_t ending = ending_result(trace);
                if (ending != KV1000_RECEIVE_COMPLETE) {
                    // Example: the word's read is answered E1, so the kind becomes ControllerError
                    // with digit '1', while status still holds the port-failure code.
                    Outcome outcome = from_result(ending, status, trace);
                    outcome.message += " (while reading or writing back the word)";
                    return outcome;
                }
            }
            return make(OutcomeKind::PortFailure, "port failure", status);
        }
        case KV1000_STATUS_BAD_FRAME:
        case KV1000_STATUS_TIMED_OUT:
        case KV1000_STATUS_ERROR_REPLY_E1E4:
        case KV1000_STATUS_ERROR_REPLY_OTHER:
            // The base status is switched on as a receiver result, so these codes must keep the
            // same numbers in both sets; one that differed would be reported as an unknown
            // failure.
            return from_result(base, status, trace);
        default:
            return make(OutcomeKind::UnknownFailure,
                        "the driver failed with status " + std::to_string(status) +
                            ", which is not one of its status codes",
                        status);
    }
}

}  // namespace kvclient
