// What --check prints: the register map and the poll plan as tables.
#pragma once

#include <string>

#include "config.h"
#include "tag_map.h"

namespace kvgate {

std::string check_report(const Config& config, const TagMap& map);

}  // namespace kvgate
