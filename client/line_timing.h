// The serial rates a port takes, and how long replies take on the line at
// a rate: what kvhost needs to refuse a rate no port can run at, and to
// tell a time-out too short for the request's longest reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/line_framing.h"

namespace kvclient {

// The standard rates, 300 to 115200, that the host libraries open a port at.
bool is_serial_rate(uint32_t baud);
// "300, 600, ..., 115200".
std::string serial_rate_list();

// The highest rate the driver talks at without a speed change: at or below
// it the controller's port must itself be set to the configured rate.
constexpr uint32_t break_rate = 9600;

// Bits one character takes on the line: start bit, data bits, parity, stop bits.
unsigned bits_per_character(const std::optional<LineFraming>& framing);

// Milliseconds that `characters` take at `baud`, rounded up.
uint32_t line_time_ms(uint32_t characters, uint32_t baud, const std::optional<LineFraming>& framing);

// The time-out that a reply of `characters` needs at `baud`: its line time
// and a margin for the controller's turnaround and the host's scheduling.
uint32_t needed_timeout_ms(uint32_t characters, uint32_t baud, const std::optional<LineFraming>& framing);

}  // namespace kvclient
