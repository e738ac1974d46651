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

struct RestorePlan {
    std::vector<RestoreStep> steps;
    uint32_t elements = 0;
};

// Parses the whole text and plans every request; on an error (a malformed
// line, a device kvhost cannot write) nothing is planned and the error
// names its line. Adjacent lines of one word device become one write.
PlanResult plan_restore(std::string_view text, RestorePlan& plan);

}  // namespace kvclient
