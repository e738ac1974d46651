// Wall-clock time for logs: ISO 8601 in UTC with milliseconds
// ("2026-12-24T16:52:19.123Z"), the form log tools sort and parse as is.
#pragma once

#include <cstdint>
#include <string>

namespace kvclient {

std::string iso8601_now();
// The same form for a time given in milliseconds since 1970 (UTC).
std::string iso8601(int64_t unix_ms);

}  // namespace kvclient
