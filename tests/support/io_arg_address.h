// The 24-bit element address of an address block, as the host fills it in.
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"

namespace kv::test {

// Three bytes, low byte first; the host's byte after them is left alone.
inline void set_address(IoArg& arg, uint32_t address) {
    arg.address[0] = static_cast<uint8_t>(address);
    arg.address[1] = static_cast<uint8_t>(address >> 8);
    arg.address[2] = static_cast<uint8_t>(address >> 16);
}

}  // namespace kv::test
