// What `kvhost restore FILE` does: the memory file (the format kv-sim loads
// and saves) turned into the writes and forces that put back exactly what
// it names, all of it checked before the first request goes out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/request_plan.h"

namespace kvclient {

struct RestoreStep {
    size_t line = 0;     // the file line it comes from (the first, for merged lines)
    bool force = false;  // a bit: force_plan; else write_plan
    WritePlan write_plan;
    ForcePlan force_plan;
    std::string label;  // its first element, as kvhost writes it
    uint32_t elements = 0;
};

// A line that names a device no client can write (AT, the digital
// trimmers, which are set on the controller): a file kv-sim saved or a
// dump holds such lines, and they are passed over, not refused.
struct SkippedLine {
    size_t line = 0;
    std::string label;  // its first element
    uint32_t elements = 0;
    std::string why;
};

struct RestorePlan {
    std::vector<RestoreStep> steps;
    uint32_t elements = 0;
    std::vector<SkippedLine> skipped;
};

// Parses the whole text and plans every request; on an error (a malformed
// line, a device kvhost cannot write to) nothing is planned and the error
// names its line. Lines of read-only devices are passed over (`skipped`).
// Adjacent lines of one word device become one write.
PlanResult plan_restore(std::string_view text, RestorePlan& plan);

}  // namespace kvclient
