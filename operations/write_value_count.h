// How much of the caller's data one write request takes, and how many
// values that makes for a device.
#pragma once

#include <cstdint>

#include "devices/device_row.h"

namespace kv {

struct WriteAmount {
    bool valid;      // false: the data type is not one a write takes
    uint32_t words;  // the 16-bit words of the caller's data that the request covers
};

// Words 2 and 4 count one word per element, double words two, quad words
// four; bits, bytes and the invalid types are not written.
WriteAmount write_amount(uint8_t data_type, uint16_t count);

// The units the per-command limit counts: one per word for the 16-bit
// devices and for ZD (whose commands carry the words in pairs), one per two
// words for the 32-bit devices, a last odd word making a value of its own.
uint32_t write_value_count(const DeviceRow& row, uint32_t words);

}  // namespace kv
