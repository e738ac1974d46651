#include "client/merged_read.h"

namespace kvclient {

bool refused(const Outcome& outcome) {
    // E0 (a number the controller does not have) and E4 (write-protected)
    // are about the elements asked for. E1 is about the command itself, and
    // comes too while the controller and the driver find each other again
    // after a hang-up; E2, E3 and E5 say that the controller will not now.
    const bool about_the_elements = outcome.error_digit == '0' || outcome.error_digit == '4';
    return outcome.kind == OutcomeKind::Refused ||
           (outcome.kind == OutcomeKind::ControllerError && about_the_elements);
}

MergedRead read_merged(Session& session, const ReadPlan& merged, const std::vector<ReadPlan>& parts) {
    MergedRead result;
    result.merged = run_read_plan(session, merged);
    result.requests = 1;
    result.trace = result.merged.call.trace;
    if (parts.size() < 2 || !refused(result.merged.call.outcome)) {
        return result;
    }
    for (const ReadPlan& part : parts) {
        result.parts.push_back(run_read_plan(session, part));
        ++result.requests;
        const TraceLog& trace = result.parts.back().call.trace;
        result.trace.insert(result.trace.end(), trace.begin(), trace.end());
    }
    return result;
}

}  // namespace kvclient
