// Line rates: the speed command's digits, and the time a byte takes on the
// line (10 bits: start, 8 data, stop).
#pragma once

#include <cstdint>

namespace kv::sim {

// The rate the controller listens at after power-up and after a break.
constexpr uint32_t DefaultRate = 9600;

// "SP n": the rate of digit n.
constexpr uint32_t speed_digit_rates[] = {9600, 19200, 38400, 57600, 115200};

// The rate of a speed digit character, or 0 if it names none.
constexpr uint32_t rate_of_speed_digit(char digit) {
    return digit >= '0' && digit <= '4' ? speed_digit_rates[digit - '0'] : 0;
}

// Microseconds from the start of the first of `bytes` bytes to the end of
// the last, rounded up; a rate of 0 counts as the slowest line.
constexpr uint64_t line_time_us(uint32_t baud, uint64_t bytes) {
    uint64_t rate = baud == 0 ? 1 : baud;
    return (bytes * 10'000'000u + rate - 1) / rate;
}

}  // namespace kv::sim
