// What kvhost knows about each device code: its mnemonic, the shape of its
// elements and which operations the driver takes for it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvclient {

enum class DeviceKind : uint8_t {
    Word16,     // one 16-bit word per element
    Word32,     // one 32-bit value per element (ZD included)
    RelayWord,  // 16 relays taken as one word (the ".U" view)
    RelayBit,   // a relay or B bit: word (channel) and bit 0 to 15
    Contact,    // a timer or counter contact: one plain number
    WordBit,    // one bit of a DM, EM or FM word
};

struct DeviceInfo {
    uint16_t code;
    std::string_view mnemonic;  // as an engineer writes it, upper case
    DeviceKind kind;
    bool readable;
    bool writable;
    bool forcible;
    bool hex_number;    // W and B take their numbers in hexadecimal
    bool allows_float;  // holds data words (or ZD) rather than counters or relays
    std::string_view description;
};

// The entry of a device code, or nullptr for a code the driver does not know.
const DeviceInfo* find_device(uint16_t code);

// Every device, word devices first, in code order.
const DeviceInfo* devices_begin();
const DeviceInfo* devices_end();

bool is_bit_kind(DeviceKind kind);

}  // namespace kvclient
