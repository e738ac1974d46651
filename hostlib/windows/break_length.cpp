/*
 * Turns the bits of one character and the line's rate into a break length in whole milliseconds.
 */
#include "hostlib/windows/break_length.h"

namespace pelkor {

uint32_t character_bits(const LineSettings& line) {
    return 1u + line.data_bits + (line.parity == 'N' ? 0u : 1u) + line.stop_bits;
}

uint32_t break_hold_ms(const LineSettings& line, uint8_t break_ms) {
    if (break_ms != 0) {
        return break_ms;
    }
    if (line.baud_rate == 0) {
        return shortest_default_break_ms;
    }
    // At 300 baud 8E1, 22 bits give (22000 + 299) / 300 = 74 ms.
    const uint64_t bits = 2ull * character_bits(line) * 1000ull;
    const auto hold = static_cast<uint32_t>((bits + line.baud_rate - 1) / line.baud_rate);
    return hold < shortest_default_break_ms ? shortest_default_break_ms : hold;
}

}  // namespace pelkor
