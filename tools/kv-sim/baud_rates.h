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

}  // namespace kv::kvsim
