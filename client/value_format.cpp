#include "client/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "client/quoted_text.h"

namespace kvclient {

namespace {

struct FormatName {
    Format format;
    std::string_view name;
};

constexpr FormatName format_names[] = {
    {Format::Unsigned, "unsigned"}, {Format::Signed, "signed"}, {Format::Bits32, "32-bit"},
    {Format::Hex, "hex"},           {Format::Float, "float"},
};

uint32_t mask_for(unsigned width) {
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}

float float_from_bits(uint32_t raw) {
    float value;
    static_assert(sizeof value == sizeof raw, "IEEE 754 single");
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

uint32_t bits_from_float(float value) {
    uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

// The shortest text that reads back as the same float's bits: as few
// digits as that takes, written plainly between 0.0001 and 1e9 (0.1,
// 100000, -3.1415927) and with an exponent beyond (1e-45, the least
// subnormal; 3.4028235e+38); nan and inf by name.
std::string float_text(float value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    char scientific[48];
    const auto shortest =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const std::string text(scientific, shortest.ptr);
    const int exponent = std::atoi(text.c_str() + text.find('e') + 1);
    if (value == 0 || (exponent >= -4 && exponent < 9)) {
        char fixed[64];
        const auto plain = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed);
        return std::string(fixed, plain.ptr);
    }
    return text;
}

ValueParse parse_failure(std::string message) {
    ValueParse result;
    result.error = std::move(message);
    return result;
}

ValueParse parse_success(uint32_t raw) {
    ValueParse result;
    result.ok = true;
    result.raw = raw;
    return result;
}

bool all_digits(std::string_view text, int base) {
    if (text.empty()) {
        return false;
    }
    for (char ch : text) {
        const bool digit = (ch >= '0' && ch <= '9') ||
                           (base == 16 && ((ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')));
        if (!digit) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Format> format_from_name(std::string_view name) {
    for (const FormatName& entry : format_names) {
        if (entry.name == name) {
            return entry.format;
        }
    }
    return std::nullopt;
}

std::string_view format_name(Format format) {
    for (const FormatName& entry : format_names) {
        if (entry.format == format) {
            return entry.name;
        }
    }
    return "unknown";
}

std::string format_refusal(Format format, const DeviceInfo& device) {
    if (is_bit_kind(device.kind)) {
        return format == Format::Unsigned
                   ? std::string()
                   : std::string(device.mnemonic) + " is a bit device: its values are 0 and 1";
    }
    if (format == Format::Float && !device.allows_float) {
        return "--format float is for data words (DM, EM, FM, W, ZD ...), not " +
               std::string(device.mnemonic);
    }
    return std::string();
}

unsigned value_width(Format format, const DeviceInfo& device) {
    // A two-word format joins two 16-bit words; a bit or a 32-bit value is shown whole.
    const unsigned element = element_bits(device.kind);
    return element == 16 && (format == Format::Bits32 || format == Format::Float) ? 32 : element;
}

unsigned elements_per_value(Format format, const DeviceInfo& device) {
    return (device.kind != DeviceKind::Word32 && value_width(format, device) == 32) ? 2 : 1;
}

std::string format_value(uint32_t raw, Format format, unsigned width) {
    raw &= mask_for(width);
    char text[32];
    switch (format) {
        case Format::Unsigned:
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(raw));
            return text;
        case Format::Signed:
        case Format::Bits32: {
            int64_t value = raw;
            if (width < 64 && (raw >> (width - 1)) != 0) {
                value -= int64_t{1} << width;
            }
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
            return text;
        }
        case Format::Hex:
            if (width > 16) {
                std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(raw));
            } else {
                std::snprintf(text, sizeof text, "0x%04lX", static_cast<unsigned long>(raw));
            }
            return text;
        case Format::Float:
            return float_text(float_from_bits(raw));
    }
    return std::string();
}

ValueParse parse_value(std::string_view text, Format format, unsigned width) {
    const uint64_t max_unsigned = mask_for(width);
    const int64_t min_signed = -(int64_t{1} << (width - 1));
    const int64_t max_signed = (int64_t{1} << (width - 1)) - 1;
    const std::string range_unsigned = "0 to " + std::to_string(max_unsigned);
    const std::string range_signed = std::to_string(min_signed) + " to " + std::to_string(max_signed);

    switch (format) {
        case Format::Unsigned: {
            if (!all_digits(text, 10)) {
                return parse_failure(quoted(text) + " is not an unsigned number (" + range_unsigned + ")");
            }
            uint64_t value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || value > max_unsigned) {
                return parse_failure(quoted(text) + " is out of range (" + range_unsigned + ")");
            }
            return parse_success(static_cast<uint32_t>(value));
        }
        case Format::Signed:
        case Format::Bits32: {
            const std::string_view digits = (!text.empty() && text[0] == '-') ? text.substr(1) : text;
            if (!all_digits(digits, 10)) {
                return parse_failure(quoted(text) + " is not a signed number (" + range_signed + ")");
            }
            int64_t value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || value < min_signed || value > max_signed) {
                return parse_failure(quoted(text) + " is out of range (" + range_signed + ")");
            }
            return parse_success(static_cast<uint32_t>(static_cast<uint64_t>(value) & max_unsigned));
        }
        case Format::Hex: {
            std::string_view digits = text;
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
                digits = digits.substr(2);
            }
            const std::string range_hex = "0 to 0x" + std::string(width / 4, 'F');
            if (!all_digits(digits, 16)) {
                return parse_failure(quoted(text) + " is not a hexadecimal number (" + range_hex + ")");
            }
            uint64_t value = 0;
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
            if (error != std::errc() || value > max_unsigned) {
                return parse_failure(quoted(text) + " is out of range (" + range_hex + ")");
            }
            return parse_success(static_cast<uint32_t>(value));
        }
        case Format::Float: {
            // from_chars takes no leading '+' and no locale: "1.5", "-2e3", "0.1".
            float value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument) {
                return parse_failure(quoted(text) + " is not a number");
            }
            if (error == std::errc() && !std::isfinite(value)) {
                return parse_failure(quoted(text) + " is not a finite number");
            }
            if (error == std::errc::result_out_of_range) {
                return parse_failure(quoted(text) + " is out of range for a 32-bit float");
            }
            return parse_success(bits_from_float(value));
        }
    }
    return parse_failure("unknown format");
}

}  // namespace kvclient
