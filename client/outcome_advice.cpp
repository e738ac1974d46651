#include "client/outcome_advice.h"

#include "client/request_timing.h"
#include "client/trace_decoder.h"

namespace kvclient {

namespace {

// How many replies of the call carried the error digit `digit`.
uint32_t replies_with_digit(const TraceLog& trace, char digit) {
    uint32_t count = 0;
    for (const TraceEntry& entry : trace) {
        if (entry.result != ReplyComplete && entry.result != ReplyTimedOut && entry.result != ReplyBadFrame &&
            error_digit(entry.reply) == digit) {
            ++count;
        }
    }
    return count;
}

}  // namespace

std::string range_text(const Address& first, uint32_t elements) {
    const std::string start = element_label(first, 0);
    return elements <= 1 ? start : start + " to " + element_label(first, elements - 1);
}

void explain_outcome(Outcome& outcome, const TraceLog& trace, const RequestView& request) {
    if (outcome.kind == OutcomeKind::TimedOut) {
        outcome.message +=
            " (" + timeout_explanation(request.connection, request.needed_ms, request.timeout_name) + ")";
        return;
    }
    if (outcome.kind != OutcomeKind::ControllerError || outcome.error_digit == 0) {
        return;
    }
    if (outcome.error_digit == '0') {
        // E0 is the controller's own range check: the same address fails
        // the same way every time.
        const std::string plain = "controller answered E0 (device number error)";
        const std::string rest =
            outcome.message.compare(0, plain.size(), plain) == 0 ? outcome.message.substr(plain.size()) : "";
        outcome.message =
            "the controller has no " + request.range + ": device number out of range (E0)" + rest;
    }
    const uint32_t repeats = replies_with_digit(trace, outcome.error_digit);
    if (repeats > 1) {
        outcome.message += "; each of the " + std::to_string(repeats) +
                           " attempts got the same answer, so retrying does not help";
    }
}

}  // namespace kvclient
