// A tag's value as text and JSON, and a text or JSON payload back into the
// registers of a write: the shapes MQTT carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "tag_map.h"
#include "value_store.h"

namespace kvgate {

// The values of the tag, formatted, separated by single spaces.
std::string plain_value(const TagConfig& tag, const TagLayout& layout,
                        const std::vector<uint16_t>& registers);

// {"value": V or [V, ...], "quality": "good"|"stale", "timestamp": "2026-..."} ;
// the timestamp is the wall-clock time of the last good read (null if none).
std::string json_value(const TagConfig& tag, const TagLayout& layout, const TagSnapshot& snapshot,
                       int64_t read_unix_ms);

// `text` as a JSON string, quoted and escaped.
std::string json_text(const std::string& text);

struct SetParse {
    bool ok = false;
    std::vector<uint16_t> registers;  // all of the tag's registers or coils
    std::string error;
};

// A set payload: all the tag's values, as plain text ("12 34", "on") or
// JSON (a number, a list, or {"value": ...}).
SetParse parse_set(const TagConfig& tag, const TagLayout& layout, const std::string& payload);

}  // namespace kvgate
