#include "client/restore_plan.h"

#include <cstdio>

#include "sim/memory_file.h"

namespace kvclient {

namespace {

using kv::sim::MemoryAssignment;
using kv::sim::MemoryTarget;
using kv::sim::View;
using SimKind = kv::sim::DeviceKind;

PlanResult refuse(std::string message) {
    return PlanResult{false, std::move(message)};
}

std::string line_error(size_t line, const std::string& why) {
    return "line " + std::to_string(line) + ": " + why;
}

std::string hex_text(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
    return text;
}

// kvhost's text for number `n` of a device: "DM100", "W1A", "PT5".
std::string numbered(const char* mnemonic, uint32_t n, bool hex) {
    char text[48];
    std::snprintf(text, sizeof text, hex ? "%s%lX" : "%s%lu", mnemonic, static_cast<unsigned long>(n));
    return text;
}

// A relay or B bit by its bit index (relays: channel x 16 + bit).
std::string bit_text(const kv::sim::DeviceInfo& info, uint32_t index) {
    if (info.kind == SimKind::BitArea) {
        return numbered(info.mnemonic, index, true);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%s%lu%02u", info.mnemonic, static_cast<unsigned long>(index / 16),
                  static_cast<unsigned>(index % 16));
    return text;
}

// How the line's elements are written: through which of kvhost's
// addresses, as words, 32-bit values or single bits.
struct Route {
    enum Shape : uint8_t { Words16, Words32, SplitToWords, Bits, WordsToBits } shape = Words16;
    std::string first;  // kvhost address of the first element (Bits: unused)
    TimerView view = TimerView::Value;
};

bool route_for(const MemoryAssignment& line, Route& route, std::string& why) {
    const kv::sim::DeviceInfo& info = *line.ref.info;
    const uint32_t start = line.ref.start;
    switch (info.kind) {
        case SimKind::Word:
        case SimKind::Register:
            if (line.ref.view == View::Word32 && info.kind == SimKind::Register) {
                route = Route{Route::Words32, numbered("ZD", start, false)};
            } else {
                route = Route{line.ref.view == View::Word32 ? Route::SplitToWords : Route::Words16,
                              numbered(info.mnemonic, start, info.hex)};
            }
            return true;
        case SimKind::Trimmer:
        case SimKind::HighSpeedCounter:
            route = Route{Route::Words32, numbered(info.mnemonic, start, false)};
            return true;
        case SimKind::TimerCounter:
        case SimKind::Comparator: {
            if (line.target == MemoryTarget::Contact) {
                route = Route{Route::Bits, numbered(info.mnemonic, start, false), TimerView::Contact};
                return true;
            }
            const std::string set_mnemonic = std::string("P") + info.mnemonic;
            route = Route{Route::Words32, line.target == MemoryTarget::Set
                                              ? numbered(set_mnemonic.c_str(), start, false)
                                              : numbered(info.mnemonic, start, false)};
            return true;
        }
        case SimKind::Relay:
        case SimKind::BitArea:
            if (line.ref.view == View::Bit) {
                route = Route{Route::Bits, bit_text(info, start)};
                return true;
            }
            if (info.kind == SimKind::BitArea) {
                route = Route{Route::WordsToBits, bit_text(info, start)};
                return true;
            }
            if (start % 16 != 0) {
                why = "a relay word starts at bit 00 of its channel";
                return false;
            }
            route = Route{line.ref.view == View::Word32 ? Route::SplitToWords : Route::Words16,
                          numbered(info.mnemonic, start / 16, false) + "00.U"};
            return true;
    }
    why = "a device kvhost cannot write";
    return false;
}

bool plan_line_bits(const MemoryAssignment& line, const Route& route, RestorePlan& plan, std::string& why) {
    const kv::sim::DeviceInfo& info = *line.ref.info;
    std::vector<bool> bits;
    if (route.shape == Route::WordsToBits) {
        const unsigned width = line.ref.view == View::Word32 ? 32 : 16;
        for (uint32_t value : line.values) {
            for (unsigned bit = 0; bit < width; ++bit) {
                bits.push_back(((value >> bit) & 1u) != 0);
            }
        }
    } else {
        for (uint32_t value : line.values) {
            bits.push_back(value != 0);
        }
    }
    for (uint32_t index = 0; index < bits.size(); ++index) {
        const std::string text = route.view == TimerView::Contact
                                     ? numbered(info.mnemonic, line.ref.start + index, false)
                                     : bit_text(info, line.ref.start + index);
        const AddressParse parsed = parse_address(text, route.view);
        if (!parsed.ok) {
            why = parsed.error;
            return false;
        }
        RestoreStep step;
        step.line = line.line;
        step.force = true;
        step.label = element_label(parsed.address, 0);
        step.elements = 1;
        if (PlanResult planned = plan_force(parsed.address, bits[index], step.force_plan); !planned.ok) {
            why = planned.error;
            return false;
        }
        plan.steps.push_back(std::move(step));
    }
    return true;
}

// Whether `next` continues `last` on the same device and can join it.
bool continues(const RestoreStep& last, const RestoreStep& next) {
    if (last.force || next.force) {
        return false;
    }
    const WritePlan& a = last.write_plan;
    const WritePlan& b = next.write_plan;
    return a.address.device_code == b.address.device_code && a.data_type == b.data_type &&
           uint64_t{a.address.address} + a.count == b.address.address &&
           uint32_t{a.count} + b.count <= max_request_count;
}

bool plan_line_words(const MemoryAssignment& line, const Route& route, RestorePlan& plan, std::string& why) {
    std::vector<std::string> values;
    for (uint32_t value : line.values) {
        if (route.shape == Route::SplitToWords) {
            values.push_back(hex_text(value & 0xFFFFu));
            values.push_back(hex_text(value >> 16));
        } else {
            values.push_back(hex_text(route.shape == Route::Words16 ? value & 0xFFFFu : value));
        }
    }
    const AddressParse parsed = parse_address(route.first, TimerView::Value);
    if (!parsed.ok) {
        why = parsed.error;
        return false;
    }
    RestoreStep step;
    step.line = line.line;
    step.label = element_label(parsed.address, 0);
    step.elements = static_cast<uint32_t>(values.size());
    if (PlanResult planned = plan_write(parsed.address, values, Format::Hex, step.write_plan); !planned.ok) {
        why = planned.error;
        return false;
    }
    if (!plan.steps.empty() && continues(plan.steps.back(), step)) {
        RestoreStep& last = plan.steps.back();
        last.write_plan.count = static_cast<uint16_t>(last.write_plan.count + step.write_plan.count);
        last.write_plan.data.insert(last.write_plan.data.end(), step.write_plan.data.begin(),
                                    step.write_plan.data.end());
        last.write_plan.values.insert(last.write_plan.values.end(), step.write_plan.values.begin(),
                                      step.write_plan.values.end());
        last.elements += step.elements;
        return true;
    }
    plan.steps.push_back(std::move(step));
    return true;
}

}  // namespace

PlanResult plan_restore(std::string_view text, RestorePlan& plan) {
    std::vector<MemoryAssignment> lines;
    std::string error;
    if (!kv::sim::parse_memory_text(text, &lines, &error)) {
        return refuse(error);
    }
    RestorePlan planned;
    for (const MemoryAssignment& line : lines) {
        Route route;
        std::string why;
        const bool ok =
            route_for(line, route, why) && (route.shape == Route::Bits || route.shape == Route::WordsToBits
                                                ? plan_line_bits(line, route, planned, why)
                                                : plan_line_words(line, route, planned, why));
        if (!ok) {
            return refuse(line_error(line.line, why));
        }
    }
    if (planned.steps.empty()) {
        return refuse("the file names no device");
    }
    for (const RestoreStep& step : planned.steps) {
        planned.elements += step.elements;
    }
    plan = std::move(planned);
    return PlanResult{true, std::string()};
}

}  // namespace kvclient
