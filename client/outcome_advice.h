// A request's failure said for the request the user gave: which address
// the controller refused, that its retries got the same answer, and how
// long a reply that timed out needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/outcome.h"
#include "client/session.h"

namespace kvclient {

struct RequestView {
    std::string range;       // "DM70000", "DM65530 to DM65539"
    uint32_t needed_ms = 0;  // the time-out its longest reply needs
    ConnectionOptions connection;
    std::string_view timeout_name = "the time-out";  // as the program names it: "--timeout"
};

void explain_outcome(Outcome& outcome, const TraceLog& trace, const RequestView& request);

// "DM100" for one element, "DM100 to DM109" for more.
std::string range_text(const Address& first, uint32_t elements);

}  // namespace kvclient
