// A read that takes several parts (tags) in one request, and what follows
// when the controller refuses it: one part the controller does not have,
// or refuses for its own reason, must not fail its neighbours, so each part
// is then read on its own and gets an outcome of its own.
#pragma once

#include <cstddef>
#include <vector>

#include "client/request_runner.h"

namespace kvclient {

struct MergedRead {
    ReadResult merged;              // the one request over every part
    std::vector<ReadResult> parts;  // after a refusal: each part's own read, in order; else empty
    size_t requests = 0;            // requests made
    TraceLog trace;                 // the records of every request, in order
};

// The controller refused the elements the request asks for (E0 for
// elements it does not have, E4 for write-protected ones), or the driver
// refused the request itself. Unlike a time-out or an E1, which say that
// the line or the conversation is failing, a request for other elements
// may well succeed.
bool refused(const Outcome& outcome);

// Reads `merged`; when it is refused and covers more than one part, reads
// each of `parts` on its own. A part's values are then its own read's; else
// they are taken out of the merged read by the caller.
MergedRead read_merged(Session& session, const ReadPlan& merged, const std::vector<ReadPlan>& parts);

}  // namespace kvclient
