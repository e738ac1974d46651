// A request's failure said for the request the user gave: which address
// the controller refused, that its retries got the same answer, and how
// long a reply that timed out needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/outcome.h"
#include "client/request_plan.h"
#include "client/session.h"

namespace kvclient {

struct RequestView {
    std::string range;       // "DM70000", "DM65530 to DM65539"
    uint32_t needed_ms = 0;  // the time-out its longest reply needs
    ConnectionOptions connection;
    std::string_view timeout_name = "the time-out";  // as the program names it: "--timeout"
    // The request's first element and how many it has, when known (0: only
    // `range` names it): an E0 then names what lies beyond the device,
    // and a partial write how much of it went through.
    Address first{};
    uint32_t elements = 0;
};

// The view of a planned request on `connection`.
RequestView request_view(const ReadPlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name = "the time-out");
RequestView request_view(const WritePlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name = "the time-out");
RequestView request_view(const ForcePlan& plan, const ConnectionOptions& connection,
                         std::string_view timeout_name = "the time-out");

void explain_outcome(Outcome& outcome, const TraceLog& trace, const RequestView& request);

// "DM100" for one element, "DM100 to DM109" for more.
std::string range_text(const Address& first, uint32_t elements);

}  // namespace kvclient
