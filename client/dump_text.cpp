#include "client/dump_text.h"

namespace kvclient {

namespace {

// The memory file names a device after its own mnemonic, or after another
// one with a suffix: set values after their timer, counter or comparator
// (T5.set), ZD after its Z register (Z1.D), contacts after their timer or
// counter (T5.contact). The element's number is written as kvhost writes it.
std::string file_label(const DeviceInfo* device, const std::string& label) {
    if (device == nullptr || device->file.mnemonic.empty() ||
        (device->file.mnemonic == device->mnemonic && device->file.suffix.empty())) {
        return label;
    }
    return std::string(device->file.mnemonic) + label.substr(device->mnemonic.size()) +
           std::string(device->file.suffix);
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
    if (info->file.mnemonic.empty()) {
        return std::string(info->no_file_why);
    }
    return std::string();
}

std::string dump_lines(const ReadPlan& plan, const std::vector<ShownValue>& values, size_t per_line) {
    std::string text;
    const DeviceInfo* device = find_device(plan.address.device_code);
    for (size_t first = 0; first < values.size(); first += per_line) {
        text += file_label(device, values[first].label) + " =";
        for (size_t index = first; index < values.size() && index < first + per_line; ++index) {
            text += " " + std::to_string(values[index].raw);
        }
        text += "\n";
    }
    return text;
}

}  // namespace kvclient
