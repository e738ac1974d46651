/*
 * Lays out a parsed configuration as text: first the register map, one row for each tag in file
 * order, then the reads the planner makes of those tags. Tag names and settings come from the
 * config and register positions from the map, joined by tag index. The map must therefore have
 * been built from this same config's tags.
 */
#include "check_report.h"

#include <cstdarg>
#include <cstdio>

#include "gateway_figures.h"
#include "line_thread.h"
#include "poll_planner.h"

namespace kvgate {

namespace {

// The attribute lets the compiler check the arguments against the format. It sits on a declaration
// of its own because GCC does not take it on a definition.
std::string row(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string row(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The line break is added outside the buffer, so each row ends in one whatever its length.
    return std::string(text) + "\n";
}

std::string format_text(const TagConfig& tag) {
    return std::string(kvclient::tag_format_name(tag.format));
}

const char* space_text(const TagLayout& layout) {
    if (!layout.on_modbus) {
        return "-";
    }
    return layout.space == Space::Coil ? "coil" : "holding";
}

}  // namespace

std::string check_report(const Config& config, const TagMap& map) {
    std::string out = config.path + ": " + std::to_string(config.tags.size()) + " tag(s), line " +
                      config.line.port + " at " + std::to_string(config.line.baud) + " baud\n\n";
    out += config.modbus.enabled ? "Register map\n" : "Register map (Modbus is off)\n";
    out += row("%-10s %-13s %-24s %-12s %-8s %6s %8s  %s", "space", "registers", "tag", "address", "format",
               "count", "poll_ms", "access");
    for (size_t index = 0; index < map.size(); ++index) {
        const TagLayout& layout = map.layout(index);
        const TagConfig& tag = config.tags[index];
        // The range includes its last register: a tag of 2 registers from 100 shows as 100-101,
        // and a tag of one register as 100-100.
        const std::string range = !layout.on_modbus
                                      ? std::string("-")
                                      : std::to_string(layout.first_register) + "-" +
                                            std::to_string(layout.first_register + layout.registers - 1);
        out += row("%-10s %-13s %-24s %-12s %-8s %6u %8u  %s", space_text(layout), range.c_str(),
                   tag.name.c_str(), tag.address_text.c_str(), format_text(tag).c_str(), tag.count,
                   tag.poll_ms, tag.writable ? "read/write" : "read");
    }
    if (config.modbus.enabled) {
        out += row("%-10s %-13s %s", "input",
                   (std::to_string(config.modbus.figures_base) + "-" +
                    std::to_string(config.modbus.figures_base + figure_count - 1))
                       .c_str(),
                   "the gateway's figures");
    }

    const PollPlanner planner(map, poll_intervals(config), config.line.span, 0);
    const std::vector<PlannedRead> plan = planner.plan();
    out += "\nPoll plan (span " + std::to_string(config.line.span) + " elements)\n";
    out += row("%-6s %8s %-12s %8s  %s", "read", "every_ms", "from", "elements", "tags");
    double per_second = 0;
    for (size_t index = 0; index < plan.size(); ++index) {
        const PollRequest& request = plan[index].request;
        const std::string from =
            kvclient::element_label(address_of_element(request.device_code, request.first_element), 0);
        std::string names;
        // The request holds tag indexes, not names; one read may serve several tags.
        for (size_t tag : request.tags) {
            names += (names.empty() ? "" : ", ") + config.tags[tag].name;
        }
        out += row("%-6zu %8u %-12s %8u  %s", index + 1, plan[index].interval_ms, from.c_str(),
                   request.elements, names.c_str());
        // Each read adds its own rate: intervals of 500 and 1000 ms give 2 + 1 = 3.0 per second.
        // The floating-point 1000.0 keeps 1500 ms from counting as 0.
        per_second += 1000.0 / plan[index].interval_ms;
    }
    out += row("%zu read(s), %.1f per second when every tag keeps its interval", plan.size(), per_second);
    return out;
}

}  // namespace kvgate
