// Scaling a request's offset from the unit of its data type into the
// device's own unit: bits for bit devices, elements for word devices.
#pragma once

#include <cstdint>

#include "devices/device_class.h"

namespace kv {

// scaled = (offset * multiplier + addend) / divisor. The addend rounds a
// partial element up, so an offset into the middle of an element counts it
// as a whole one.
struct OffsetScale {
    bool valid;
    uint8_t multiplier;
    uint8_t addend;
    uint8_t divisor;
};

// The three columns of the scaling table.
enum class ScaleColumn : uint8_t { Bits = 0, Words16 = 1, Words32 = 2 };

constexpr ScaleColumn scale_column(DeviceClass device_class) {
    return is_bit_class(device_class)            ? ScaleColumn::Bits
           : device_class == DeviceClass::Word16 ? ScaleColumn::Words16
                                                 : ScaleColumn::Words32;
}

constexpr OffsetScale Invalid{false, 0, 0, 1};
constexpr OffsetScale Scale(uint8_t multiplier, uint8_t addend = 0, uint8_t divisor = 1) {
    return OffsetScale{true, multiplier, addend, divisor};
}

constexpr uint8_t ScaledDataTypes = 8;  // rows for data types 0 to 7

// Row: data type; column: bits, 16-bit words, 32-bit words.
constexpr OffsetScale offset_scales[ScaledDataTypes][3] = {
    /* 0 */ {Invalid, Invalid, Invalid},
    /* 1 bit */ {Scale(1), Invalid, Invalid},
    /* 2 word */ {Scale(16), Scale(1), Scale(1, 1, 2)},
    /* 3 double word */ {Scale(32), Scale(2), Scale(1)},
    /* 4 word */ {Scale(16), Scale(1), Scale(1, 1, 2)},
    /* 5 byte */ {Scale(8), Scale(1, 1, 2), Scale(1, 3, 4)},
    /* 6 */ {Invalid, Invalid, Invalid},
    /* 7 quad word */ {Scale(64), Scale(4), Scale(2)},
};

struct ScaledOffset {
    bool valid;
    uint16_t value;
};

// The scaled offset is a 16-bit quantity: a larger product keeps its low
// 16 bits (a bit device with quad words from offset 1024 on wraps to 0).
constexpr ScaledOffset scale_offset(uint8_t data_type, DeviceClass device_class, uint16_t offset) {
    if (data_type >= ScaledDataTypes) {
        return ScaledOffset{false, 0};
    }
    const OffsetScale& scale = offset_scales[data_type][static_cast<uint8_t>(scale_column(device_class))];
    if (!scale.valid) {
        return ScaledOffset{false, 0};
    }
    const uint32_t wide = (static_cast<uint32_t>(offset) * scale.multiplier + scale.addend) / scale.divisor;
    return ScaledOffset{true, static_cast<uint16_t>(wide & 0xFFFFu)};
}

}  // namespace kv
