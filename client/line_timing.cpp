#include "client/line_timing.h"

namespace kvclient {

namespace {

constexpr uint32_t serial_rates[] = {300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The controller answers within a few milliseconds; the rest covers a
// loaded host. A tenth of the line time on top keeps long replies safe on
// a line whose rate is a little off.
constexpr uint32_t margin_ms = 50;
constexpr uint32_t margin_share = 10;

}  // namespace

bool is_serial_rate(uint32_t baud) {
    for (uint32_t rate : serial_rates) {
        if (rate == baud) {
            return true;
        }
    }
    return false;
}

std::string serial_rate_list() {
    std::string text;
    for (uint32_t rate : serial_rates) {
        text += (text.empty() ? "" : ", ") + std::to_string(rate);
    }
    return text;
}

unsigned bits_per_character(const std::optional<LineFraming>& framing) {
    // Without --framing the host library's default, 8E1.
    const LineFraming line = framing.value_or(LineFraming{});
    return 1u + line.data_bits + (line.parity == 'N' ? 0u : 1u) + line.stop_bits;
}

uint32_t line_time_ms(uint32_t characters, uint32_t baud, const std::optional<LineFraming>& framing) {
    if (baud == 0) {
        return 0;
    }
    const uint64_t bits = uint64_t{characters} * bits_per_character(framing) * 1000u;
    return static_cast<uint32_t>((bits + baud - 1) / baud);
}

uint32_t needed_timeout_ms(uint32_t characters, uint32_t baud, const std::optional<LineFraming>& framing) {
    const uint32_t line = line_time_ms(characters, baud, framing);
    return line + line / margin_share + margin_ms;
}

}  // namespace kvclient
