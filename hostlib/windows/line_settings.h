// The line settings of a port in the library's own terms, their limits, and
// how they travel in CommConfig (data bits, parity, rate, stop bits).
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace pelkor {

constexpr uint32_t lowest_rate = 300;
constexpr uint32_t highest_rate = 115200;

struct LineSettings {
    uint32_t baud_rate;
    uint8_t data_bits;  // 7 or 8
    char parity;        // 'N', 'E' or 'O'
    uint8_t stop_bits;  // 1 or 2
};

// PELKOR_OK, PELKOR_BAD_RATE or PELKOR_BAD_SETTINGS; text names the fault.
int32_t check_line(const LineSettings& line, const char*& fault);

LineSettings line_from_settings(const PelkorPortSettings& settings);
CommConfig comm_config_from_line(const LineSettings& line);
// Takes the settings out of a CommConfig as the library fills it; the
// reserved fields are not looked at.
LineSettings line_from_comm_config(const CommConfig& config);

}  // namespace pelkor
