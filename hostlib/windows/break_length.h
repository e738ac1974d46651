// How long COMM_sendBREAK holds the line low.
#pragma once

#include <cstdint>

#include "hostlib/windows/line_settings.h"

namespace pelkor {

// The shortest default hold: a low line must outlast one character at any
// rate the controller may be listening at (about 1 ms at 9600 baud).
constexpr uint32_t shortest_default_break_ms = 2;

// The bits of one character on the line: start bit, data, parity, stop.
uint32_t character_bits(const LineSettings& line);

// break_ms when it is set (1 to 255); for 0, two character times at the
// line's current rate, rounded up, and at least shortest_default_break_ms.
uint32_t break_hold_ms(const LineSettings& line, uint8_t break_ms);

}  // namespace pelkor
