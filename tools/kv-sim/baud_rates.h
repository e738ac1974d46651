// Terminal speed constants and the rates they stand for.
#pragma once

#include <termios.h>

#include <cstdint>

namespace kv::kvsim {

// Bits per second of a speed constant; 0 for B0 and for constants the
// table does not know.
uint32_t baud_of_speed(speed_t speed);

// The speed constant of a rate, or false.
bool speed_of_baud(uint32_t baud, speed_t* speed);

// The rates --fixed-rate takes: the standard ones from 1200 to 115200. 600
// is the host's break step, and is never a rate the controller listens at.
constexpr uint32_t fixed_rates[] = {1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

}  // namespace kv::kvsim
