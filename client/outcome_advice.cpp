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

RequestView request_view(const ReadPlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name) {
    return {range_text(plan.address, plan.elements),
            needed_timeout(connection, longest_exchange(plan)),
            connection,
            timeout_name,
            plan.address,
            plan.elements};
}

RequestView request_view(const WritePlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name) {
    // count is in elements: a two-word value on a 16-bit device counts two.
    return {range_text(plan.address, plan.count),
            needed_timeout(connection, longest_exchange(plan)),
            connection,
            timeout_name,
            plan.address,
            plan.count};
}

RequestView request_view(const ForcePlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name) {
    return {range_text(plan.address, 1),
            needed_timeout(connection, longest_exchange(plan)),
            connection,
            timeout_name,
            plan.address,
            1};
}

std::string range_text(const Address& first, uint32_t elements) {
    const std::string start = element_label(first, 0);
    return elements <= 1 ? start : start + " to " + element_label(first, elements - 1);
}

namespace {

void explain_failure(Outcome& outcome, const TraceLog& trace, const RequestView& request) {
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

// What a failed write or force got through before it failed.
void explain_written(Outcome& outcome, uint32_t elements) {
    if (outcome.kind == OutcomeKind::Success || outcome.written_elements == 0) {
        return;
    }
    const std::string of_all =
        elements > outcome.written_elements ? " of the " + std::to_string(elements) : "";
    outcome.message += "; " + std::to_string(outcome.written_elements) + of_all +
                       " element(s) were written (" + outcome.written_range + ")";
}

}  // namespace

void explain_outcome(Outcome& outcome, const TraceLog& trace, const RequestView& request) {
    explain_failure(outcome, trace, request);
    explain_written(outcome, request.elements);
}

}  // namespace kvclient
