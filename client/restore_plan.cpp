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
std::string numbered(const DeviceInfo& device, uint32_t n) {
    char text[48];
    const std::string mnemonic(device.mnemonic);
    std::snprintf(text, sizeof text, device.hex_number ? "%s%lX" : "%s%lu", mnemonic.c_str(),
                  static_cast<unsigned long>(n));
    return text;
}

// A relay or B bit by its bit index (relays: channel x 16 + bit).
std::string bit_text(const DeviceInfo& device, uint32_t index) {
    if (device.hex_number) {
        return numbered(device, index);
    }
    char text[48];
    const std::string mnemonic(device.mnemonic);
    std::snprintf(text, sizeof text, "%s%lu%02u", mnemonic.c_str(), static_cast<unsigned long>(index / 16),
                  static_cast<unsigned>(index % 16));
    return text;
}

// kvhost's device for a line's device: the one its mnemonic names plainly
// or, with a suffix (".set", ".D"), the one the file names that way.
const DeviceInfo* device_for(const kv::sim::DeviceInfo& info, std::string_view suffix = {}) {
    return suffix.empty() ? find_device(info.mnemonic, AddressForm::Plain)
                          : find_by_file_suffix(info.mnemonic, suffix);
}

// How the line's elements are written: through which of kvhost's
// devices and addresses, as words, 32-bit values or single bits.
struct Route {
    enum Shape : uint8_t { Words16, Words32, SplitToWords, Bits, WordsToBits } shape = Words16;
    const DeviceInfo* device = nullptr;
    std::string first;  // kvhost address of the first element (Bits: unused)
    TimerView view = TimerView::Value;
};

bool route_for(const MemoryAssignment& line, Route& route, std::string& why) {
    const kv::sim::DeviceInfo& info = *line.ref.info;
    const uint32_t start = line.ref.start;
    const bool word32 = line.ref.view == View::Word32;
    const DeviceInfo* device = nullptr;
    Route::Shape shape = Route::Words16;
    TimerView view = TimerView::Value;
    switch (info.kind) {
        case SimKind::Word:
        case SimKind::Register:
            // A register's ".D" is its double word (ZD); a word device's is
            // two of its words.
            if (word32 && info.kind == SimKind::Register) {
                device = device_for(info, ".D");
                shape = Route::Words32;
            } else {
                device = device_for(info);
                shape = word32 ? Route::SplitToWords : Route::Words16;
            }
            break;
        case SimKind::Trimmer:
        case SimKind::HighSpeedCounter:
            device = device_for(info);
            shape = Route::Words32;
            break;
        case SimKind::TimerCounter:
        case SimKind::Comparator:
            if (line.target == MemoryTarget::Contact) {
                device = device_for(info);
                shape = Route::Bits;
                view = TimerView::Contact;
            } else {
                device = line.target == MemoryTarget::Set ? device_for(info, ".set") : device_for(info);
                shape = Route::Words32;
            }
            break;
        case SimKind::Relay:
        case SimKind::BitArea:
            device = device_for(info);
            if (device == nullptr) {
                break;
            }
            if (line.ref.view == View::Bit) {
                route = Route{Route::Bits, device, bit_text(*device, start)};
                return true;
            }
            if (device->hex_number) {
                // B words are put back bit by bit.
                route = Route{Route::WordsToBits, device, bit_text(*device, start)};
                return true;
            }
            if (start % 16 != 0) {
                why = "a relay word starts at bit 00 of its channel";
                return false;
            }
            device = find_device(device->mnemonic, AddressForm::RelayWord);
            if (device == nullptr) {
                break;
            }
            route = Route{word32 ? Route::SplitToWords : Route::Words16, device,
                          element_label(Address{device->code, start / 16, 0}, 0)};
            return true;
    }
    if (device == nullptr) {
        why = "a device kvhost cannot write";
        return false;
    }
    route = Route{shape, device, numbered(*device, start), view};
    return true;
}

bool plan_line_bits(const MemoryAssignment& line, const Route& route, RestorePlan& plan, std::string& why) {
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
                                     ? numbered(*route.device, line.ref.start + index)
                                     : bit_text(*route.device, line.ref.start + index);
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
        const bool routed = route_for(line, route, why);
        // What the controller keeps to itself is no part of restoring its
        // memory: said, and passed over.
        const AddressParse first = routed ? parse_address(route.first, route.view) : AddressParse{};
        const DeviceInfo* target = first.ok ? find_device(first.address.device_code) : nullptr;
        if (target != nullptr && !target->writable && !target->forcible) {
            planned.skipped.push_back(SkippedLine{
                line.line, element_label(first.address, 0), static_cast<uint32_t>(line.values.size()),
                std::string(target->mnemonic) + " (" + std::string(target->description) +
                    ") is read-only: only the controller sets it"});
            continue;
        }
        const bool ok = routed && (route.shape == Route::Bits || route.shape == Route::WordsToBits
                                       ? plan_line_bits(line, route, planned, why)
                                       : plan_line_words(line, route, planned, why));
        if (!ok) {
            return refuse(line_error(line.line, why));
        }
    }
    if (planned.steps.empty() && planned.skipped.empty()) {
        return refuse("the file names no device");
    }
    for (const RestoreStep& step : planned.steps) {
        planned.elements += step.elements;
    }
    plan = std::move(planned);
    return PlanResult{true, std::string()};
}

}  // namespace kvclient
