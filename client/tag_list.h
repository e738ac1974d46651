// Tag lists for `kvhost read --tags FILE`: the tags of a tag file (the
// schema and its parser: client/tag_file.h), and the read requests that
// fetch them, one per tag or one per run of adjacent tags of one device.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "client/request_plan.h"
#include "client/tag_file.h"

namespace kvclient {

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

// Parses the TOML text (`source` names it in errors) and groups its tags;
// the error is the tag file's FILE:LINE:COLUMN: KEY: MESSAGE.
PlanResult parse_tag_list(const std::string& text, const std::string& source, TagList& list);

// Groups the tags into requests: tags of one word or 32-bit device whose
// ranges touch or overlap share one request; bit tags have one each.
std::vector<TagRun> group_tags(const std::vector<Tag>& tags);

// The values of one tag out of its run's bytes.
std::vector<ShownValue> tag_values(const Tag& tag, const TagRun& run, size_t position,
                                   const std::vector<uint8_t>& bytes);

}  // namespace kvclient
