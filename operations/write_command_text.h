// Formats one write command: the two letters, the device field, the values
// and CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/device_row.h"
#include "operations/write_data_reader.h"

namespace kv {

// Writes the command for `values` values (ZD: words) starting at
// start_address into out, taking the values from data, and returns its
// length from the first letter through the CR LF. No terminating NUL is
// part of the command. Returns 0 when the command would not fit in size
// bytes; nothing is ever written past size.
uint32_t format_write_command(char* out, size_t size, const DeviceRow& row, uint32_t start_address,
                              uint32_t values, WriteDataReader& data);

}  // namespace kv
