// A tag as a Sparkplug B metric: its data type from the tag's format and
// count, its value from the registers the value store holds, and a
// command's value back into the registers of a write, checked against the
// metric's type and the tag's range as every other front checks a write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config.h"
#include "sparkplug_b.pb.h"
#include "tag_map.h"

namespace kvgate {

namespace spb = org::eclipse::tahu::protobuf;

// The metric type of a tag: one value of a count of 1, the matching array
// type of a count above 1 (a tag is written whole, so it is one metric).
spb::DataType metric_type(const TagConfig& tag, const TagLayout& layout);
const char* data_type_name(uint32_t type);

// The tag's value, from its registers (or 0/1 coils), into the metric's
// value field: int_value for 16- and 32-bit integers (an Int16 as its 16
// bits, as the controller holds it), float_value, boolean_value, or the
// packed little-endian bytes of an array.
void set_metric_value(spb::Payload_Metric& metric, const TagConfig& tag, const TagLayout& layout,
                      const std::vector<uint16_t>& registers);

struct CommandValue {
    bool ok = false;
    std::vector<uint16_t> registers;  // all of the tag's registers or coils
    std::string error;
};

// A command's metric as the registers of a write to the tag: the value
// must be in the field of the metric's type, a datatype given with it must
// be the metric's, and every value must fit the tag's range.
CommandValue command_value(const spb::Payload_Metric& metric, const TagConfig& tag, const TagLayout& layout);

}  // namespace kvgate
