#include "client/dump_text.h"

#include <string_view>

namespace kvclient {

namespace {

// Devices whose memory-file name differs from kvhost's: the set values are
// named after their timer, counter or comparator, ZD after its Z register,
// contacts after their timer or counter.
struct FileName {
    uint16_t code;
    std::string_view file_mnemonic;
    std::string_view suffix;
};

constexpr FileName file_names[] = {
    {8, "CTC", ".set"},       {9, "T", ".set"},       {10, "C", ".set"},      {16, "Z", ".D"},
    {132, "CTC", ".contact"}, {133, "T", ".contact"}, {134, "C", ".contact"},
};

std::string file_label(uint16_t code, const std::string& label) {
    for (const FileName& entry : file_names) {
        if (entry.code == code) {
            return std::string(entry.file_mnemonic) + label.substr(find_device(code)->mnemonic.size()) +
                   std::string(entry.suffix);
        }
    }
    return label;
}

}  // namespace

std::string dump_refusal(const Address& first) {
    const DeviceInfo* info = find_device(first.device_code);
    if (info == nullptr) {
        return "unknown device code " + std::to_string(first.device_code);
    }
    if (info->kind == DeviceKind::WordBit) {
        return "dump whole words (" + std::string(info->mnemonic) + std::to_string(first.address) +
               "), not bits of them";
    }
    if (first.device_code == 11) {
        return "a CTC's current value is its high-speed counter's: dump CTH, or PCTC for the set values";
    }
    return std::string();
}

std::string dump_lines(const ReadPlan& plan, const std::vector<ShownValue>& values, size_t per_line) {
    std::string text;
    for (size_t first = 0; first < values.size(); first += per_line) {
        text += file_label(plan.address.device_code, values[first].label) + " =";
        for (size_t index = first; index < values.size() && index < first + per_line; ++index) {
            text += " " + std::to_string(values[index].raw);
        }
        text += "\n";
    }
    return text;
}

}  // namespace kvclient
