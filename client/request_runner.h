// Runs a planned read, write or force through a session. The data buffer
// is exactly as large as the request needs, followed by guard bytes: a
// driver that stores more than the request asks for is reported, not
// silently tolerated.
#pragma once

#include <vector>

#include "client/request_plan.h"
#include "client/session.h"

namespace kvclient {

struct ReadResult {
    CallResult call;
    std::vector<ShownValue> values;  // on success
    std::vector<uint8_t> bytes;      // on success: what the driver stored, exactly the request's size
};

ReadResult run_read_plan(Session& session, const ReadPlan& plan);
CallResult run_write_plan(Session& session, const WritePlan& plan);
CallResult run_force_plan(Session& session, const ForcePlan& plan);

}  // namespace kvclient
