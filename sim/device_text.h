// Device texts as commands write them ("DM00100", "CR0105", "00105",
// "W001A", "Z01.D", "MR00300.U") and what they name.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/device_table.h"

namespace kv::sim {

// How the elements of a command are taken from the device, and the item
// that a read gives for each: Bit 1 digit, Word16 5 digits, Word32 10
// digits, Item the 23 characters "d,cccccccccc,ssssssssss" of the timer,
// counter and high-speed counter devices.
enum class View : uint8_t { Bit, Word16, Word32, Item };

struct DeviceRef {
    const DeviceInfo* info = nullptr;
    // Word, register or value number; for relays and B the bit index
    // (relays: channel x 16 + bit).
    uint32_t start = 0;
    View view = View::Word16;
};

enum class DeviceTextError : uint8_t {
    None,
    UnknownDevice,  // no device has this mnemonic
    OutOfRange,     // the number lies outside the device's range (relays: bit above 15 too)
    Malformed,      // no number, a character that is not a digit, an unknown suffix
    BadSuffix,      // a suffix that this device does not take
};

DeviceTextError parse_device_text(std::string_view text, DeviceRef* out);

// Characters of one read item of the view.
uint32_t item_width(View view);

// Whether `count` elements from the start stay inside the device.
bool fits(const DeviceRef& ref, uint32_t count);

// Numbers of one device that a controller does not have, in the units of
// DeviceRef::start (relays and B: bit indexes), both ends included.
struct AbsentRange {
    const DeviceInfo* info = nullptr;
    uint32_t first = 0;
    uint32_t last = 0;
};

// Whether `count` elements from the start take in a number of `absent`.
bool touches(const DeviceRef& ref, uint32_t count, const AbsentRange& absent);

// "DM65000" or "DM65000-DM65534" (one device, no suffix) as a range; false
// for any other text.
bool parse_absent_range(std::string_view text, AbsentRange* out);

}  // namespace kv::sim
