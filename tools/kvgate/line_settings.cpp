/*
 * Turns the line's configuration into what the client library works with, and estimates from the
 * tags how long a reply may take. The estimate starts from the same connection options that
 * LineThread opens its session with, then runs through the planned reads and the writable tags and
 * keeps the largest time-out found. Nothing here touches the line or keeps state.
 */
#include "line_settings.h"

#include <algorithm>

#include "client/request_timing.h"
#include "line_thread.h"
#include "poll_planner.h"

namespace kvgate {

const char* line_key(kvclient::Setting setting) {
    switch (setting) {
        case kvclient::Setting::Port:
            return "port";
        case kvclient::Setting::Baud:
            return "baud";
        case kvclient::Setting::Framing:
            return "framing";
        case kvclient::Setting::BreakMs:
            return "break_ms";
        case kvclient::Setting::Timeout:
            return "timeout_ms";
        case kvclient::Setting::Retries:
            return "retries";
        case kvclient::Setting::Delay:
            return "delay_ms";
    }
    // Reached only by a value outside the cases above, so the result is never null.
    return "";
}

kvclient::ConnectionOptions connection_options(const LineConfig& line) {
    kvclient::ConnectionOptions options;
    // For a simulator line, whatever port is configured is left out.
    options.port = line.simulator() ? std::string() : line.port;
    options.baud = line.baud;
    options.framing = line.framing;
    options.break_ms = line.break_ms;
    options.timeout_ms = line.timeout_ms;
    options.retries = line.retries;
    options.module_path = line.module;
    options.hostlib_path = line.hostlib;
    return options;
}

uint32_t longest_reply_ms(const Config& config, const TagMap& map) {
    const kvclient::ConnectionOptions options = connection_options(config.line);
    uint32_t longest = 0;
    // Keeps a running maximum, so the order of reads and writes does not matter.
    const auto needs = [&options, &longest](uint32_t exchange) {
        longest = std::max(longest, kvclient::needed_timeout(options, exchange));
    };
    // The start time can be 0 because only the plan is used here, not its schedule.
    const PollPlanner planner(map, poll_intervals(config), config.line.span, 0);
    for (const PlannedRead& read : planner.plan()) {
        kvclient::ReadPlan plan;
        const kvclient::Address first =
            address_of_element(read.request.device_code, read.request.first_element);
        // A read that cannot be planned adds nothing to the result.
        if (kvclient::plan_read(first, read.request.elements, kvclient::Format::Unsigned, plan).ok) {
            needs(kvclient::longest_exchange(plan));
        }
    }
    for (size_t index = 0; index < map.size(); ++index) {
        if (!config.tags[index].writable) {
            continue;
        }
        const TagLayout& layout = map.layout(index);
        const kvclient::Address first = address_of_element(layout.device_code, layout.first_element);
        if (layout.space == Space::Coil) {
            // One plan stands for the whole tag: LineThread forces coils one per command, so 16
            // coils mean 16 short exchanges, not a longer one.
            kvclient::ForcePlan force;
            force.address = first;
            needs(kvclient::longest_exchange(force));
        } else {
            kvclient::WritePlan write;
            write.address = first;
            write.data_type =
                layout.double_word_device ? kvclient::data_type_double_word : kvclient::data_type_word;
            // Counts device elements, not registers: a double-word tag of 4 registers gives 2.
            write.count = static_cast<uint16_t>(layout.elements);
            needs(kvclient::longest_exchange(write));
        }
    }
    // Stays 0 when no read could be planned and no tag is writable.
    return longest;
}

}  // namespace kvgate
