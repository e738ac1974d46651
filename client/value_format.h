// How values are shown and typed: unsigned, signed, 32-bit (two words as
// one value), hex and float (IEEE 754 single over two words, low word first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/device_table.h"

namespace kvclient {

enum class Format : uint8_t { Unsigned, Signed, Bits32, Hex, Float };

std::optional<Format> format_from_name(std::string_view name);
std::string_view format_name(Format format);

// Why `format` cannot be used with the device, or an empty text when it can.
std::string format_refusal(Format format, const DeviceInfo& device);

// Bits in one shown value: 16 or 32 (1 for a bit device).
unsigned value_width(Format format, const DeviceInfo& device);

// Device elements that make one shown value: 2 for a two-word format on a
// 16-bit device, else 1.
unsigned elements_per_value(Format format, const DeviceInfo& device);

// `raw` holds the value's bits, low word first; `width` is 16 or 32.
std::string format_value(uint32_t raw, Format format, unsigned width);

struct ValueParse {
    bool ok = false;
    uint32_t raw = 0;
    std::string error;
};

// Parses VALUE for a write and range-checks it against the width.
ValueParse parse_value(std::string_view text, Format format, unsigned width);

}  // namespace kvclient
