// How long a request's longest exchange (the text sent and its reply)
// takes on the line: a program warns before it runs a request whose
// time-out cannot cover it, and names the time a time-out would have needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/request_plan.h"
#include "client/session.h"

namespace kvclient {

// Characters sent and received in the longest step of the request, as the
// driver cuts it into commands.
uint32_t longest_exchange(const ReadPlan& plan);
uint32_t longest_exchange(const WritePlan& plan);
uint32_t longest_exchange(const ForcePlan& plan);

// The time-out that exchange needs at the connection's rate and framing.
uint32_t needed_timeout(const ConnectionOptions& connection, uint32_t exchange_characters);

// A warning when the time-out is below `needed_ms`, or an empty text.
// `timeout_name` is how the program names its time-out ("--timeout"),
// `whose` the exchanges it warns for ("this request's").
std::string short_timeout_warning(const ConnectionOptions& connection, uint32_t needed_ms,
                                  std::string_view timeout_name, std::string_view whose = "this request's");

// What a time-out message adds: the time-out given, the time needed, and
// below 9600 baud that the controller's port must run at the same rate.
std::string timeout_explanation(const ConnectionOptions& connection, uint32_t needed_ms,
                                std::string_view timeout_name);

}  // namespace kvclient
