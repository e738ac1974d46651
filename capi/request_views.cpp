#include "capi/request_views.h"

#include <algorithm>

#include "client/request_timing.h"

namespace kvcapi {

using namespace kvclient;

RequestView request_view(const ReadPlan& plan, const ConnectionOptions& connection) {
    return {range_text(plan.address, plan.elements), needed_timeout(connection, longest_exchange(plan)),
            connection};
}

RequestView request_view(const WritePlan& plan, const ConnectionOptions& connection) {
    // count is in elements: a two-word value on a 16-bit device counts two.
    return {range_text(plan.address, plan.count), needed_timeout(connection, longest_exchange(plan)),
            connection};
}

RequestView request_view(const ForcePlan& plan, const ConnectionOptions& connection) {
    return {range_text(plan.address, 1), needed_timeout(connection, longest_exchange(plan)), connection};
}

std::string value_lines(const std::vector<ShownValue>& values) {
    size_t label_width = 0;
    size_t text_width = 0;
    for (const ShownValue& value : values) {
        label_width = std::max(label_width, value.label.size());
        text_width = std::max(text_width, value.text.size());
    }
    std::string lines;
    for (const ShownValue& value : values) {
        lines += value.label + std::string(label_width - value.label.size(), ' ') + "  " +
                 std::string(text_width - value.text.size(), ' ') + value.text + "\n";
    }
    return lines;
}

}  // namespace kvcapi
