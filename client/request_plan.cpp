#include "client/request_plan.h"

namespace kvclient {

namespace {

PlanResult refuse(std::string message) {
    return PlanResult{false, std::move(message)};
}
PlanResult accept() {
    return PlanResult{true, std::string()};
}

uint32_t byte_at(const std::vector<uint8_t>& buffer, size_t index) {
    return index < buffer.size() ? buffer[index] : 0u;
}

uint32_t word_at(const std::vector<uint8_t>& buffer, size_t word) {
    return byte_at(buffer, 2 * word) | (byte_at(buffer, 2 * word + 1) << 8);
}

uint32_t words_for_bits(uint32_t bits) {
    return (bits + 15) / 16;
}

// A relay's or B's bit as numbered through the device (channel x 16 +
// bit), or a contact's number.
uint64_t bit_position(const DeviceInfo& info, const Address& address) {
    return info.kind == DeviceKind::Contact ? address.bit : uint64_t{address.address} * 16u + address.bit;
}

uint64_t last_bit_position(const DeviceInfo& info) {
    // Relay ranges count channels of 16; B and the contacts count bits.
    const bool channels = info.kind == DeviceKind::RelayBit && !info.hex_number;
    return channels ? uint64_t{info.last} * 16u + 15u : info.last;
}

Address at_position(const Address& first, const DeviceInfo& info, uint64_t position) {
    Address address = first;
    if (info.kind == DeviceKind::Contact) {
        address.bit = static_cast<uint16_t>(position);
    } else {
        address.address = static_cast<uint32_t>(position / 16);
        address.bit = static_cast<uint16_t>(position % 16);
    }
    return address;
}

void append_little_endian(std::vector<uint8_t>& data, uint32_t value, unsigned bytes) {
    for (unsigned index = 0; index < bytes; ++index) {
        data.push_back(static_cast<uint8_t>(value >> (8 * index)));
    }
}

}  // namespace

Address element_address(const Address& first, uint32_t index) {
    const DeviceInfo* info = find_device(first.device_code);
    if (info == nullptr) {
        return first;
    }
    switch (info->kind) {
        case DeviceKind::RelayBit:
        case DeviceKind::Contact:
            return at_position(first, *info, bit_position(*info, first) + index);
        case DeviceKind::WordBit:
            return Address{first.device_code, first.address + (first.bit + index) / 16,
                           static_cast<uint16_t>((first.bit + index) % 16)};
        default:
            return Address{first.device_code, first.address + index, 0};
    }
}

Address word_request_address(const ReadPlan& plan) {
    const DeviceInfo* info = find_device(plan.address.device_code);
    if (info == nullptr || plan.lead_bits == 0) {
        return plan.address;
    }
    return at_position(plan.address, *info, bit_position(*info, plan.address) - plan.lead_bits);
}

uint32_t stored_bytes(const ReadPlan& plan) {
    return plan.buffer_bytes + plan.single_bits;
}

PlanResult plan_read(const Address& address, uint32_t count, Format format, ReadPlan& plan) {
    const DeviceInfo* info = find_device(address.device_code);
    if (info == nullptr) {
        return refuse("unknown device code " + std::to_string(address.device_code));
    }
    if (std::string refusal = format_refusal(format, *info); !refusal.empty()) {
        return refuse(refusal);
    }
    const unsigned per_value = elements_per_value(format, *info);
    if (count == 0) {
        count = per_value;
    }
    if (count % per_value != 0) {
        return refuse("COUNT " + std::to_string(count) +
                      " is not a whole number of two-word values for --format " +
                      std::string(format_name(format)));
    }
    if (count > max_request_count) {
        return refuse("COUNT must be 1 to 65535");
    }

    plan = ReadPlan{};
    plan.address = address;
    plan.format = format;
    plan.elements = count;
    switch (info->kind) {
        case DeviceKind::Word16:
        case DeviceKind::RelayWord:
            // A relay word is read as 16 packed bits: two bytes per word.
            plan.data_type = data_type_word;
            plan.count = static_cast<uint16_t>(count);
            plan.buffer_bytes = 2 * count;
            break;
        case DeviceKind::Word32:
            // ZD too: one register per double word, four bytes each.
            plan.data_type = data_type_double_word;
            plan.count = static_cast<uint16_t>(count);
            plan.buffer_bytes = 4 * count;
            break;
        case DeviceKind::WordBit: {
            if (count == 1) {
                plan.data_type = data_type_bit;
                plan.count = 1;
                plan.buffer_bytes = 1;
                break;
            }
            // The bits of a DM, EM or FM word come as the whole words that
            // hold them.
            const uint32_t words = words_for_bits(address.bit + count);
            plan.data_type = data_type_word;
            plan.count = static_cast<uint16_t>(words);
            plan.buffer_bytes = 2 * words;
            break;
        }
        case DeviceKind::RelayBit:
        case DeviceKind::Contact: {
            if (count == 1) {
                // One bit: the driver stores it in the first byte.
                plan.data_type = data_type_bit;
                plan.count = 1;
                plan.buffer_bytes = 1;
                break;
            }
            // The driver reads a word as 16 bits from the bit it is given:
            // from the first bit of the word that holds the first one
            // asked for, every word ends where the controller's words end,
            // and none runs past the device's last word.
            const uint64_t first = bit_position(*info, address);
            const uint64_t start = first - first % 16;
            const uint64_t end = first + count;  // one past the last bit asked for
            const uint64_t device_end = last_bit_position(*info) + 1;
            uint64_t words = (end - start + 15) / 16;
            if (start + 16 * words > device_end && end <= device_end) {
                // The device ends inside the last word, and every bit asked
                // for is there: its whole words as one request, the bits
                // after them one by one. (Bits beyond the device are the
                // controller's to refuse.)
                words = device_end > start ? (device_end - start) / 16 : 0;
            }
            const uint64_t words_end = words > 0 ? start + 16 * words : first;
            plan.lead_bits = words > 0 ? static_cast<uint32_t>(first - start) : 0;
            plan.single_bits = static_cast<uint32_t>(end > words_end ? end - words_end : 0);
            plan.data_type = words > 0 ? data_type_word : data_type_bit;
            plan.count = static_cast<uint16_t>(words);
            plan.buffer_bytes = static_cast<uint32_t>(2 * words);
            break;
        }
    }
    return accept();
}

std::vector<ShownValue> decode_read(const ReadPlan& plan, const std::vector<uint8_t>& buffer) {
    std::vector<ShownValue> shown;
    const DeviceInfo* info = find_device(plan.address.device_code);
    if (info == nullptr) {
        return shown;
    }
    const unsigned width = value_width(plan.format, *info);
    const unsigned per_value = elements_per_value(plan.format, *info);

    if (is_bit_kind(info->kind)) {
        for (uint32_t index = 0; index < plan.elements; ++index) {
            uint32_t bit = 0;
            const uint32_t in_words = plan.elements - plan.single_bits;
            if (index >= in_words) {
                // Read on its own: one byte after the word request's.
                bit = byte_at(buffer, plan.buffer_bytes + (index - in_words)) != 0 ? 1u : 0u;
            } else if (plan.data_type == data_type_bit) {
                bit = byte_at(buffer, 0);
            } else if (info->kind == DeviceKind::WordBit) {
                const uint32_t position = plan.address.bit + index;
                bit = (word_at(buffer, position / 16) >> (position % 16)) & 1u;
            } else {
                const uint32_t position = plan.lead_bits + index;
                bit = (byte_at(buffer, position / 8) >> (position % 8)) & 1u;
            }
            shown.push_back(ShownValue{element_label(plan.address, index), bit, std::to_string(bit)});
        }
        return shown;
    }

    for (uint32_t element = 0; element < plan.elements; element += per_value) {
        uint32_t raw = 0;
        if (info->kind == DeviceKind::Word32) {
            raw = word_at(buffer, 2 * element) | (word_at(buffer, 2 * element + 1) << 16);
        } else if (per_value == 2) {
            raw = word_at(buffer, element) | (word_at(buffer, element + 1) << 16);
        } else {
            raw = word_at(buffer, element);
        }
        shown.push_back(
            ShownValue{element_label(plan.address, element), raw, format_value(raw, plan.format, width)});
    }
    return shown;
}

PlanResult plan_write(const Address& address, const std::vector<std::string>& values, Format format,
                      WritePlan& plan) {
    const DeviceInfo* info = find_device(address.device_code);
    if (info == nullptr) {
        return refuse("unknown device code " + std::to_string(address.device_code));
    }
    const std::string label = element_label(address, 0);
    if (is_bit_kind(info->kind)) {
        return refuse(label + " is a bit: set or reset it with \"force " + label + " on|off\"");
    }
    if (!info->writable) {
        return refuse(label + " is read-only");
    }
    if (std::string refusal = format_refusal(format, *info); !refusal.empty()) {
        return refuse(refusal);
    }
    if (values.empty()) {
        return refuse("no VALUE to write");
    }
    const unsigned width = value_width(format, *info);
    const unsigned per_value = elements_per_value(format, *info);
    if (uint64_t{values.size()} * per_value > max_request_count) {
        return refuse("too many values: at most 65535 elements per request");
    }

    plan = WritePlan{};
    plan.address = address;
    plan.format = format;
    plan.data_type = info->kind == DeviceKind::Word32 ? data_type_double_word : data_type_word;
    plan.count = static_cast<uint16_t>(values.size() * per_value);
    for (size_t index = 0; index < values.size(); ++index) {
        const ValueParse parsed = parse_value(values[index], format, width);
        if (!parsed.ok) {
            return refuse(parsed.error);
        }
        // 32 bits go low word first, each word low byte first: little-endian.
        append_little_endian(plan.data, parsed.raw, width / 8);
        plan.values.push_back(ShownValue{element_label(address, static_cast<uint32_t>(index * per_value)),
                                         parsed.raw, format_value(parsed.raw, format, width)});
    }
    return accept();
}

PlanResult plan_force(const Address& address, bool on, ForcePlan& plan) {
    const DeviceInfo* info = find_device(address.device_code);
    if (info == nullptr) {
        return refuse("unknown device code " + std::to_string(address.device_code));
    }
    const std::string label = element_label(address, 0);
    if (!info->forcible) {
        const DeviceInfo* relay = find_device(info->mnemonic, AddressForm::Plain);
        if (info->kind == DeviceKind::RelayWord && relay != nullptr) {
            return refuse(label + " is a relay word: force one relay of it, such as " +
                          element_label(Address{relay->code, address.address, 0}, 0));
        }
        if (find_device(info->mnemonic, AddressForm::WordBit) != nullptr) {
            return refuse(label + " is a word: force one bit of it, such as " + label + ".0");
        }
        return refuse(label +
                      " is a word device: force takes a bit (relays, B, T/C/CTC contacts, DM/EM/FM bits)");
    }
    plan = ForcePlan{};
    plan.address = address;
    plan.on = on;
    plan.data = on ? 1 : 0;
    return accept();
}

}  // namespace kvclient
