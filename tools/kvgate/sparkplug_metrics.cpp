/*
 * Converts between a tag's 16-bit registers and the value field of a Sparkplug metric, in both
 * directions. The tag's format and layout give an element type, and a count above 1 turns it into
 * the matching array type; both directions start from that choice, so what set_metric_value()
 * sends is in the form command_value() accepts. Each value passes through a uint32_t of raw bits,
 * which raw_value() and push_value() join from and split into registers. Nothing here keeps state,
 * and a command that does not fit comes back as an error text instead of registers.
 */
#include "sparkplug_metrics.h"

#include <cmath>
#include <cstring>

namespace kvgate {

namespace {

// The low register comes first: {0x5678, 0x1234} is 0x12345678 when a value takes two registers,
// and value 1 then starts at register 2. Registers missing from the vector count as 0 instead of
// being read past its end.
uint32_t raw_value(const TagLayout& layout, const std::vector<uint16_t>& registers, uint32_t index) {
    const uint32_t at = index * layout.registers_per_value;
    uint32_t raw = at < registers.size() ? registers[at] : 0;
    if (layout.registers_per_value == 2 && at + 1 < registers.size()) {
        raw |= uint32_t{registers[at + 1]} << 16;
    }
    return raw;
}

// The scalar type of one value of the tag.
spb::DataType element_type(const TagConfig& tag, const TagLayout& layout) {
    // Tested first, so a bit tag is Boolean whatever its format and width say.
    if (tag.format.bit) {
        return spb::Boolean;
    }
    const bool wide = layout.width == 32;
    switch (tag.format.format) {
        case kvclient::Format::Signed:
        case kvclient::Format::Bits32:
            return wide ? spb::Int32 : spb::Int16;
        case kvclient::Format::Float:
            return spb::Float;
        case kvclient::Format::Unsigned:
        case kvclient::Format::Hex:
            break;
    }
    return wide ? spb::UInt32 : spb::UInt16;
}

// Covers each type element_type() can return, so a tag's array metric does not end up as Unknown.
spb::DataType array_of(spb::DataType type) {
    switch (type) {
        case spb::Boolean:
            return spb::BooleanArray;
        case spb::Int16:
            return spb::Int16Array;
        case spb::Int32:
            return spb::Int32Array;
        case spb::UInt16:
            return spb::UInt16Array;
        case spb::UInt32:
            return spb::UInt32Array;
        case spb::Float:
            return spb::FloatArray;
        default:
            return spb::Unknown;
    }
}

// Only for the integer and float arrays; Boolean arrays are packed eight values to a byte and
// sized by their own formula.
unsigned element_bytes(spb::DataType type) {
    return (type == spb::Int16 || type == spb::UInt16) ? 2 : 4;
}

// Copies the bits and does not convert the number: 0x3F800000 becomes 1.0, not 1065353216.0.
// memcpy does this without the undefined behaviour of a pointer cast.
float float_of(uint32_t raw) {
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

uint32_t bits_of(float value) {
    uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// The reverse of raw_value(), low register first: 0x12345678 is pushed as 0x5678, then 0x1234. The
// two must keep the same order, or a value written by command would read back with its halves
// swapped.
void push_value(std::vector<uint16_t>& registers, const TagLayout& layout, uint32_t raw) {
    registers.push_back(static_cast<uint16_t>(raw));
    if (layout.registers_per_value == 2) {
        registers.push_back(static_cast<uint16_t>(raw >> 16));
    }
}

CommandValue refused(std::string why) {
    CommandValue result;
    result.error = std::move(why);
    return result;
}

const char* field_name(spb::Payload_Metric::ValueCase field) {
    switch (field) {
        case spb::Payload_Metric::kIntValue:
            return "int_value";
        case spb::Payload_Metric::kLongValue:
            return "long_value";
        case spb::Payload_Metric::kFloatValue:
            return "float_value";
        case spb::Payload_Metric::kDoubleValue:
            return "double_value";
        case spb::Payload_Metric::kBooleanValue:
            return "boolean_value";
        case spb::Payload_Metric::kStringValue:
            return "string_value";
        case spb::Payload_Metric::kBytesValue:
            return "bytes_value";
        case spb::Payload_Metric::kDatasetValue:
            return "dataset_value";
        case spb::Payload_Metric::kTemplateValue:
            return "template_value";
        case spb::Payload_Metric::kExtensionValue:
            return "extension_value";
        case spb::Payload_Metric::VALUE_NOT_SET:
            break;
    }
    return "no value";
}

// Array types take the default branch, since an array of any element type travels as bytes.
spb::Payload_Metric::ValueCase field_of(spb::DataType type) {
    switch (type) {
        case spb::Boolean:
            return spb::Payload_Metric::kBooleanValue;
        case spb::Float:
            return spb::Payload_Metric::kFloatValue;
        case spb::Int16:
        case spb::Int32:
        case spb::UInt16:
        case spb::UInt32:
            return spb::Payload_Metric::kIntValue;
        default:
            return spb::Payload_Metric::kBytesValue;
    }
}

// One scalar from the metric's field, range-checked; the raw bits of the
// value as the controller holds them.
bool scalar_raw(const spb::Payload_Metric& metric, spb::DataType type, uint32_t& raw, std::string& error) {
    switch (type) {
        case spb::Boolean:
            raw = metric.boolean_value() ? 1 : 0;
            return true;
        case spb::Float:
            if (!std::isfinite(metric.float_value())) {
                error = "the value is not a finite number";
                return false;
            }
            raw = bits_of(metric.float_value());
            return true;
        case spb::UInt16:
            if (metric.int_value() > 0xFFFF) {
                error = std::to_string(metric.int_value()) + " is out of range (0 to 65535)";
                return false;
            }
            raw = metric.int_value();
            return true;
        case spb::Int16: {
            // Hosts write a negative Int16 either as its 16 bits or sign
            // extended to 32 bits; both are taken, as the register's bits
            // (a Modbus write of 40000 to a signed tag is the same -25536).
            // Anything else is out of range.
            const uint32_t value = metric.int_value();
            // For example -5 may come as 0xFFFB or as 0xFFFFFFFB, and both give 0xFFFB. 70000 lies
            // between the two ranges and is refused, as is -32769, which is 0xFFFF7FFF.
            if (value <= 0xFFFF || value >= 0xFFFF8000u) {
                raw = value & 0xFFFF;
                return true;
            }
            error = std::to_string(static_cast<int32_t>(value)) + " is out of range (-32768 to 32767)";
            return false;
        }
        default:
            // Int32 and UInt32 fill all 32 bits of int_value, so there is no value to refuse.
            raw = metric.int_value();
            return true;
    }
}

}  // namespace

spb::DataType metric_type(const TagConfig& tag, const TagLayout& layout) {
    const spb::DataType one = element_type(tag, layout);
    return layout.values > 1 ? array_of(one) : one;
}

const char* data_type_name(uint32_t type) {
    // The number may come straight from a command, so it is checked before the cast to the enum.
    // The name returned below is protobuf's own static string, which is why its c_str() may
    // outlive this call.
    if (!spb::DataType_IsValid(static_cast<int>(type))) {
        return "an unknown type";
    }
    return spb::DataType_Name(static_cast<spb::DataType>(type)).c_str();
}

void set_metric_value(spb::Payload_Metric& metric, const TagConfig& tag, const TagLayout& layout,
                      const std::vector<uint16_t>& registers) {
    const spb::DataType type = element_type(tag, layout);
    if (layout.values == 1) {
        const uint32_t raw = raw_value(layout, registers, 0);
        switch (type) {
            case spb::Boolean:
                metric.set_boolean_value(raw != 0);
                break;
            case spb::Float:
                metric.set_float_value(float_of(raw));
                break;
            default:
                // The raw bits go out without sign extension: an Int16 of -2 is held as 0xFFFE and
                // sent as 65534.
                metric.set_int_value(raw);
                break;
        }
        return;
    }
    std::string bytes;
    if (type == spb::Boolean) {
        // A count of values, then the bits, first value in the top bit.
        const uint32_t count = layout.values;
        // Rounded up to whole bytes, so 10 values take 4 + 2 = 6 bytes. The zero fill matters,
        // because the loop below sets only the bits that are true and leaves the rest alone.
        bytes.resize(4 + (count + 7) / 8, '\0');
        for (unsigned shift = 0; shift < 4; ++shift) {
            bytes[shift] = static_cast<char>(count >> (8 * shift));
        }
        for (uint32_t index = 0; index < count; ++index) {
            if (raw_value(layout, registers, index) != 0) {
                // Value 9 goes to byte 5 with mask 0x40, the second bit from the top.
                bytes[4 + index / 8] =
                    static_cast<char>(static_cast<uint8_t>(bytes[4 + index / 8]) | (0x80u >> (index % 8)));
            }
        }
    } else {
        const unsigned size = element_bytes(type);
        bytes.reserve(size_t{layout.values} * size);
        for (uint32_t index = 0; index < layout.values; ++index) {
            const uint32_t raw = raw_value(layout, registers, index);
            for (unsigned shift = 0; shift < size; ++shift) {
                // Lowest byte first whatever the host's byte order: a 16-bit 0x1234 is sent as
                // 0x34, 0x12.
                bytes.push_back(static_cast<char>(raw >> (8 * shift)));
            }
        }
    }
    metric.set_bytes_value(std::move(bytes));
}

CommandValue command_value(const spb::Payload_Metric& metric, const TagConfig& tag, const TagLayout& layout) {
    const spb::DataType type = metric_type(tag, layout);
    // A command may leave the datatype out; only one that is given and differs is refused.
    if (metric.has_datatype() && metric.datatype() != static_cast<uint32_t>(type)) {
        return refused("metric " + tag.name + " is " + data_type_name(type) + ", the command says " +
                       data_type_name(metric.datatype()));
    }
    if (metric.is_null()) {
        return refused("a null value cannot be written to metric " + tag.name);
    }
    const spb::DataType one = element_type(tag, layout);
    // Must come before any value is read: a protobuf getter for a field that is not set returns
    // its default, so a command with the wrong field would otherwise be written as 0 or false.
    if (metric.value_case() != field_of(type)) {
        return refused("metric " + tag.name + " is " + data_type_name(type) + " and takes " +
                       field_name(field_of(type)) + ", the command has " + field_name(metric.value_case()));
    }
    CommandValue result;
    if (layout.values == 1) {
        uint32_t raw = 0;
        if (!scalar_raw(metric, one, raw, result.error)) {
            result.error = "metric " + tag.name + ": " + result.error;
            return result;
        }
        push_value(result.registers, layout, raw);
        result.ok = true;
        return result;
    }

    const std::string& bytes = metric.bytes_value();
    const auto byte_at = [&bytes](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    if (one == spb::Boolean) {
        const size_t expected = 4 + (size_t{layout.values} + 7) / 8;
        uint32_t count = 0;
        // Stops at the end of a payload shorter than 4 bytes; the partial count is then of no use,
        // and the size check below refuses the command.
        for (unsigned shift = 0; shift < 4 && shift < bytes.size(); ++shift) {
            count |= uint32_t{byte_at(shift)} << (8 * shift);
        }
        if (bytes.size() < 4 || count != layout.values || bytes.size() != expected) {
            return refused("metric " + tag.name + " takes " + std::to_string(layout.values) + " value(s) (" +
                           std::to_string(expected) + " bytes), the command has " +
                           (bytes.size() < 4
                                ? std::string("no count")
                                : std::to_string(count) + " in " + std::to_string(bytes.size()) + " bytes"));
        }
        for (uint32_t index = 0; index < layout.values; ++index) {
            // Undoes the packing of set_metric_value(), first value in the top bit: value 9 is
            // byte 5 shifted right by 6. Unused bits at the end of the last byte are not looked
            // at.
            push_value(result.registers, layout, (byte_at(4 + index / 8) >> (7 - index % 8)) & 1u);
        }
        result.ok = true;
        return result;
    }
    const unsigned size = element_bytes(one);
    if (bytes.size() != size_t{layout.values} * size) {
        return refused("metric " + tag.name + " takes " + std::to_string(layout.values) + " value(s) (" +
                       std::to_string(size_t{layout.values} * size) + " bytes), the command has " +
                       std::to_string(bytes.size()) + " bytes");
    }
    for (uint32_t index = 0; index < layout.values; ++index) {
        uint32_t raw = 0;
        for (unsigned shift = 0; shift < size; ++shift) {
            raw |= uint32_t{byte_at(size_t{index} * size + shift)} << (8 * shift);
        }
        // One bad value refuses the whole array; the registers gathered so far are dropped with
        // result, so no part of the command is written.
        if (one == spb::Float && !std::isfinite(float_of(raw))) {
            return refused("metric " + tag.name + ": value " + std::to_string(index) +
                           " is not a finite number");
        }
        push_value(result.registers, layout, raw);
    }
    result.ok = true;
    return result;
}

}  // namespace kvgate
