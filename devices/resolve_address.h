// Turns a request into the first element it touches.
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"

namespace kv {

struct ResolvedAddress {
    bool valid;
    // Word devices: the element number. Bits addressed by word and bit: the
    // word or channel holding the first bit. Contacts: 0.
    uint32_t start_address;
    // Bits addressed by word and bit: the bit 0..15 in start_address.
    // Contacts: the contact number. Word devices: 0.
    uint16_t start_bit;
};

// Invalid for an invalid device code or data type, and for a bit data type
// on a word device. Reads the request's data_type and offset and its
// address block's device_code, address and bit; changes nothing.
ResolvedAddress resolve_address(const IoRequest& request);

}  // namespace kv
