// Whether a complete data reply has the shape its read command asks for,
// before anything of it is stored.
#pragma once

#include <cstdint>

#include "devices/device_row.h"

namespace kv {

// True when the reply to a command over `items` items of `row` is exactly
// `length` = the command's reply length long and every unit (ZD: register)
// holds its taken field as decimal digits no greater than the field's
// largest value, the commas inside the item where the item has them, and a
// blank after every unit but the last. The closing CR LF is the receiver's
// to check. A command of no items has no units to check.
bool read_reply_is_sound(const DeviceRow& row, uint32_t items, const char* reply, uint16_t length);

}  // namespace kv
