// The 24-bit element address of an address block.
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"

namespace kv {

// Three bytes, low byte first, whatever the host's byte order; the byte
// after them belongs to the host and is not part of the address.
constexpr uint32_t io_arg_address(const IoArg& arg) {
    return static_cast<uint32_t>(arg.address[0]) | (static_cast<uint32_t>(arg.address[1]) << 8) |
           (static_cast<uint32_t>(arg.address[2]) << 16);
}

}  // namespace kv
