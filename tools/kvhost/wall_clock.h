// Wall-clock time for logs: ISO 8601 in UTC with milliseconds
// ("2026-12-24T16:52:19.123Z"), the form log tools sort and parse as is.
#pragma once

#include <string>

namespace kvhost {

std::string iso8601_now();

}  // namespace kvhost
