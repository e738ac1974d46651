// What one element of a device is, as the address arithmetic sees it.
#pragma once

#include <cstdint>

namespace kv {

enum class DeviceClass : uint8_t {
    Word16,   // one 16-bit word per element
    Word32,   // one 32-bit value per element
    WordBit,  // one bit, addressed as a word (or channel) number and a bit 0..15 in it
    Contact,  // one bit, addressed by one plain number (timer and counter contacts)
};

// Bit devices of both addressing kinds scale offsets to bits alike.
constexpr bool is_bit_class(DeviceClass device_class) {
    return device_class == DeviceClass::WordBit || device_class == DeviceClass::Contact;
}

}  // namespace kv
