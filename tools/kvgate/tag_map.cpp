/*
 * Turns the configured tags into layouts and answers which tag owns a register or coil. Device
 * addresses become linear element numbers, so that ranges can be compared by plain arithmetic, and
 * are turned back into addresses for messages. build() takes the tags in order, checks the device
 * range first and the Modbus range second, and claims table entries last. It stops at the first
 * error, which leaves the tags before it in place, so lookups are meaningful only after it has
 * returned true.
 */
#include "tag_map.h"

#include "client/address.h"
#include "vexon/kv1000_io_arg.h"

namespace kvgate {

using kvclient::DeviceKind;

// Channel 5, bit 3 becomes 5 * 16 + 3 = 83. A contact's number is held in the bit field, so its
// address field is ignored.
uint32_t linear_element(const kvclient::Address& address, DeviceKind kind) {
    switch (kind) {
        case DeviceKind::RelayBit:
        case DeviceKind::WordBit:
            return address.address * 16 + address.bit;
        case DeviceKind::Contact:
            return address.bit;
        default:
            return address.address;
    }
}

// The inverse of linear_element: element 83 of a relay gives channel 5, bit 3. A device code that
// is not found is treated as a word device.
kvclient::Address address_of_element(uint16_t device_code, uint32_t element) {
    const kvclient::DeviceInfo* info = kvclient::find_device(device_code);
    switch (info != nullptr ? info->kind : DeviceKind::Word16) {
        case DeviceKind::RelayBit:
        case DeviceKind::WordBit:
            return kvclient::Address{device_code, element / 16, static_cast<uint16_t>(element % 16)};
        case DeviceKind::Contact:
            return kvclient::Address{device_code, 0, static_cast<uint16_t>(element)};
        default:
            return kvclient::Address{device_code, element, 0};
    }
}

namespace {

// The number of a linear element that the device's range bounds: the
// word, value or channel; the contact's number; B's bit.
uint64_t range_number_of(const kvclient::DeviceInfo& info, uint64_t element) {
    // Word bits and relays without hex numbers have their range in channels of 16 bits, so element
    // 83 is compared as 5. A relay device with hex numbers has its range in single bits, and 83
    // stays 83.
    const bool by_channel =
        info.kind == DeviceKind::WordBit || (info.kind == DeviceKind::RelayBit && !info.hex_number);
    return by_channel ? element / 16 : element;
}

// The linear element of a range number: its first element, or its last.
uint32_t element_of(const kvclient::DeviceInfo& info, uint32_t number, bool last) {
    // This condition must stay the same as in range_number_of, or messages would show another
    // range than the one checked. Channel 5 gives element 80 as its first and 95 as its last.
    const bool by_channel =
        info.kind == DeviceKind::WordBit || (info.kind == DeviceKind::RelayBit && !info.hex_number);
    return by_channel ? number * 16 + (last ? 15 : 0) : number;
}

std::string label(const kvclient::DeviceInfo& info, uint32_t element) {
    return kvclient::element_label(address_of_element(info.code, element), 0);
}

// Why the tag's elements do not all lie within the device's range, or an
// empty text when they do.
std::string beyond_the_device(const kvclient::DeviceInfo& info, const TagLayout& layout) {
    // Both ends are inclusive and held in 64 bits, so that adding the element count cannot wrap.
    const uint64_t first = layout.first_element;
    const uint64_t last = first + layout.elements - 1;
    if (range_number_of(info, first) >= info.first && range_number_of(info, last) <= info.last) {
        return std::string();
    }
    const std::string range = label(info, element_of(info, info.first, false)) + " to " +
                              label(info, element_of(info, info.last, true));
    if (range_number_of(info, first) < info.first || range_number_of(info, first) > info.last) {
        return "the controller has no " + label(info, static_cast<uint32_t>(first)) + " (" +
               std::string(info.mnemonic) + " is " + range + ")";
    }
    // The start is in range here, so the tag overruns the end. With a last element of 99, a tag on
    // 98 to 101 is told that 100 to 101 are missing; one on 98 to 100 is told of 100 alone.
    const uint32_t beyond = element_of(info, info.last, true) + 1;
    return "the tag takes " + label(info, static_cast<uint32_t>(first)) + " to " +
           label(info, static_cast<uint32_t>(last)) + ", and the controller has no " + label(info, beyond) +
           (last > beyond ? " to " + label(info, static_cast<uint32_t>(last)) : std::string()) + " (" +
           std::string(info.mnemonic) + " is " + range + ")";
}

}  // namespace

bool TagMap::build(const std::vector<TagConfig>& tags, TagMapError& error) {
    layouts_.clear();
    // -1 marks a free entry. Refilling both tables lets build() run again without claims from an
    // earlier run.
    holding_.assign(register_space, -1);
    coils_.assign(register_space, -1);
    for (size_t index = 0; index < tags.size(); ++index) {
        const TagConfig& tag = tags[index];
        const kvclient::DeviceInfo* info = kvclient::find_device(tag.address.device_code);
        if (info == nullptr) {
            error = TagMapError{index, "address", "unknown device"};
            return false;
        }
        TagLayout layout;
        layout.device_code = tag.address.device_code;
        layout.values = tag.count;
        layout.on_modbus = tag.reg.has_value();
        layout.first_register = tag.reg.value_or(0);
        layout.first_element = linear_element(tag.address, info->kind);
        // The tag file's parser has matched the format to the device: bits
        // for a bit device, a word format the device takes for words.
        if (tag.format.bit) {
            layout.space = Space::Coil;
            layout.width = 1;
            layout.registers_per_value = 1;
            layout.registers = tag.count;
            layout.elements = tag.count;
        } else {
            layout.space = Space::Holding;
            // A 32-bit value takes two registers, so three of them take six.
            layout.width = kvclient::value_width(tag.format.format, *info);
            layout.registers_per_value = layout.width / 16;
            layout.registers = tag.count * layout.registers_per_value;
            // Elements are counted apart from registers: on a double-word device a 32-bit value is
            // one element but still two registers.
            layout.elements = tag.count * kvclient::elements_per_value(tag.format.format, *info);
            layout.double_word_device = info->kind == DeviceKind::Word32;
        }
        // The sum is an exclusive end, hence the + 1 on the highest address. It is taken in 64
        // bits because a 32-bit sum could wrap to a small number and pass.
        if (uint64_t{layout.first_element} + layout.elements > uint64_t{KV1000_MAX_ELEMENT_ADDRESS} + 1) {
            error = TagMapError{index, "count", "the tag runs past the device's last element"};
            return false;
        }
        // The device's range as the controller has it: a tag beyond it
        // would only ever be answered E0.
        if (const std::string beyond = beyond_the_device(*info, layout); !beyond.empty()) {
            const bool start_beyond = range_number_of(*info, layout.first_element) > info->last ||
                                      range_number_of(*info, layout.first_element) < info->first;
            // The error points at the setting to change: the address when the start is outside,
            // the count when several values run over, and the format when a single value is too
            // wide, such as a 32-bit one on the last 16-bit word.
            error = TagMapError{index, start_beyond ? "address" : tag.count > 1 ? "count" : "format", beyond};
            return false;
        }
        // The layout is stored even without registers, so that a layout's index stays equal to its
        // tag's index.
        if (!layout.on_modbus) {
            layouts_.push_back(layout);
            continue;
        }
        // The end is exclusive: two registers from 65534 end at 65536 and fit, three end at 65537
        // and are refused.
        const uint64_t end = uint64_t{layout.first_register} + layout.registers;
        const char* noun = layout.space == Space::Coil ? "coil" : "register";
        if (end > register_space) {
            error = TagMapError{
                index, "register",
                std::string("the tag's ") + noun + "s run to " + std::to_string(end - 1) + ", past 65535"};
            return false;
        }
        std::vector<int32_t>& map = layout.space == Space::Coil ? coils_ : holding_;
        // The range check above keeps r inside the table. Coils and registers have separate
        // tables, so the same number may be used once in each.
        for (uint32_t r = layout.first_register; r < end; ++r) {
            if (map[r] >= 0) {
                error = TagMapError{index, "register",
                                    std::string(noun) + " " + std::to_string(r) + " is already tag \"" +
                                        tags[static_cast<size_t>(map[r])].name + "\""};
                return false;
            }
            map[r] = static_cast<int32_t>(index);
        }
        layouts_.push_back(layout);
    }
    return true;
}

// Each register of a tag leads to it, not just the first: a tag with four registers from 100 is
// found at 100 to 103. Before build() the tables are empty and the answer is -1.
int32_t TagMap::tag_at(Space space, uint32_t address) const {
    const std::vector<int32_t>& map = space == Space::Coil ? coils_ : holding_;
    return address < map.size() ? map[address] : -1;
}

}  // namespace kvgate
