// The digit of the speed command "SP n" for a configured baud rate.
#pragma once

#include <cstdint>

namespace kv {

// '0' (no speed change) for 9600 or less, then '1' to '4' for 19200, 38400,
// 57600 and anything faster; each band includes its upper bound.
char speed_digit_for(uint32_t baud_rate);

}  // namespace kv
