// Tag lists for `kvhost read --tags FILE`: named tags in a TOML file, and
// the read requests that fetch them, one per tag or one per run of
// adjacent tags of one device.
//
//   [[tag]]
//   name = "line_speed"     # required, unique
//   address = "DM100"       # required, as on the command line
//   count = 2               # optional, as COUNT of read
//   format = "float"        # optional: unsigned (default), signed, 32-bit, hex, float
//   contact = false         # optional: T, C, CTC contacts
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "client/request_plan.h"

namespace kvclient {

struct Tag {
    std::string name;
    std::string address;  // as written in the file
    size_t line = 0;      // of its [[tag]] header
    ReadPlan plan;        // the tag's own read
};

// One read request and the tags it carries.
struct TagRun {
    ReadPlan request;
    std::vector<size_t> tags;           // indexes into TagList::tags
    std::vector<uint32_t> byte_offset;  // of each of those tags in the request's bytes
};

struct TagList {
    std::vector<Tag> tags;  // in file order
    std::vector<TagRun> runs;
};

// Parses the TOML text (`source` names it in errors) and plans every tag.
PlanResult parse_tag_list(const std::string& text, const std::string& source, TagList& list);

// Groups the tags into requests: tags of one word or 32-bit device whose
// ranges touch or overlap share one request; bit tags have one each.
std::vector<TagRun> group_tags(const std::vector<Tag>& tags);

// The values of one tag out of its run's bytes.
std::vector<ShownValue> tag_values(const Tag& tag, const TagRun& run, size_t position,
                                   const std::vector<uint8_t>& bytes);

}  // namespace kvclient
