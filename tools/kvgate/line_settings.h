// The gateway's [line] table as the client library's connection settings:
// the names its messages give them, the options the session opens with,
// and the time-out that the longest reply of the tags needs, so that the
// library checks them as it checks kvhost's options.
#pragma once

#include <cstdint>

#include "client/connection_check.h"
#include "config.h"
#include "tag_map.h"

namespace kvgate {

inline constexpr kvclient::SettingNames line_setting_names{"line.port",     "line.baud",       "line.framing",
                                                           "line.break_ms", "line.timeout_ms", "line.retries",
                                                           "line.delay_ms"};

// The key of [line] that holds `setting`: "baud", "timeout_ms" ...
const char* line_key(kvclient::Setting setting);

kvclient::ConnectionOptions connection_options(const LineConfig& line);

// The time-out that the longest exchange of the poll plan's reads and of
// the writes to the writable tags needs on the line.
uint32_t longest_reply_ms(const Config& config, const TagMap& map);

}  // namespace kvgate
