// The bytes a host provides for `count` elements of a data type, as the
// tests size the caller's buffers: bits eight to a byte, rounded up; 0 for a
// type that names no unit. Kept apart from the driver's own sizes so that a
// fault there is not copied into what the tests expect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vexon/kv1000_codes.h"

namespace kv::test {

// Bytes per element by data type (index); bits are packed.
constexpr size_t BytesPerElement[] = {0, 0, 2, 4, 2, 1, 0, 8};

constexpr size_t caller_buffer_size(uint8_t data_type, uint16_t count) {
    if (data_type == KV1000_DATA_TYPE_BIT) {
        return (count + 7u) / 8u;
    }
    if (data_type >= sizeof BytesPerElement / sizeof BytesPerElement[0]) {
        return 0;
    }
    return BytesPerElement[data_type] * count;
}

static_assert(caller_buffer_size(1, 9) == 2 && caller_buffer_size(3, 3) == 12 &&
              caller_buffer_size(6, 5) == 0 && caller_buffer_size(8, 5) == 0);

}  // namespace kv::test
