// The character framing of a serial line, written as "8E1": data bits,
// parity (N, E or O) and stop bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvclient {

struct LineFraming {
    uint8_t data_bits = 8;  // 7 or 8
    char parity = 'E';      // 'N', 'E' or 'O'
    uint8_t stop_bits = 1;  // 1 or 2
};

// "7E1", "8N1", "8o2" ...; nothing for any other text.
std::optional<LineFraming> parse_framing(std::string_view text);

// "8E1".
std::string framing_text(const LineFraming& framing);

}  // namespace kvclient
