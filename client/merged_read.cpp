#include "client/merged_read.h"

namespace kvclient {

bool refused(const Outcome& outcome) {
    return outcome.kind == OutcomeKind::ControllerError || outcome.kind == OutcomeKind::Refused;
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
