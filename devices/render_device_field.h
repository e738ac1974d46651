// Renders the device field of a command: the device and its first element
// as the controller's ASCII commands name them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/device_row.h"

namespace kv {

// Writes the field of `code` for `column` into out, NUL-terminated, and
// returns the characters written (without the NUL). Returns -1, leaving an
// empty text when size > 0, if the code has no field in that column or the
// text and its NUL do not fit in size bytes; nothing is written past size.
//
// `items` is the number of items of the command. The read column takes the
// single-item form for 0 or 1 items, the write column for exactly 1; ZD takes
// it, in both, when the command covers exactly one register. Otherwise the
// multi-item form: "S", the single-item field, a blank and the count (ZD:
// registers). The force column is always the single form.
int render_device_field(char* out, size_t size, uint16_t code, FieldColumn column, uint32_t start_address,
                        uint16_t start_bit, uint32_t items);

}  // namespace kv
