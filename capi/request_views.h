// A request as its failures name it (its range, the time-out its longest
// reply needs on the session's line), for explain_outcome; and the lines of
// values as kvhost's read prints them.
#pragma once

#include <string>
#include <vector>

#include "client/outcome_advice.h"
#include "client/request_plan.h"

namespace kvcapi {

kvclient::RequestView request_view(const kvclient::ReadPlan& plan,
                                   const kvclient::ConnectionOptions& connection);
kvclient::RequestView request_view(const kvclient::WritePlan& plan,
                                   const kvclient::ConnectionOptions& connection);
kvclient::RequestView request_view(const kvclient::ForcePlan& plan,
                                   const kvclient::ConnectionOptions& connection);

// "DM100  11\nDM101  22\n": the address left, the value right-aligned.
std::string value_lines(const std::vector<kvclient::ShownValue>& values);

}  // namespace kvcapi
