/*
 * Checks line settings and converts them between the host's struct, LineSettings and the driver's
 * CommConfig. The conversions refuse nothing themselves, so values from outside need check_line
 * before they are used.
 */
#include "hostlib/windows/line_settings.h"

namespace pelkor {

// Stops at the first fault, rate first; fault is set on every path, to a literal that needs no
// freeing.
int32_t check_line(const LineSettings& line, const char*& fault) {
    if (line.baud_rate < lowest_rate || line.baud_rate > highest_rate) {
        fault = "rate outside 300 to 115200 baud";
        return PELKOR_BAD_RATE;
    }
    if (line.data_bits != 7 && line.data_bits != 8) {
        fault = "data bits must be 7 or 8";
        return PELKOR_BAD_SETTINGS;
    }
    if (line.parity != 'N' && line.parity != 'E' && line.parity != 'O') {
        fault = "parity must be 'N', 'E' or 'O'";
        return PELKOR_BAD_SETTINGS;
    }
    if (line.stop_bits != 1 && line.stop_bits != 2) {
        fault = "stop bits must be 1 or 2";
        return PELKOR_BAD_SETTINGS;
    }
    fault = "";
    return PELKOR_OK;
}

LineSettings line_from_settings(const PelkorPortSettings& settings) {
    return {settings.baud_rate, settings.data_bits, settings.parity, settings.stop_bits};
}

CommConfig comm_config_from_line(const LineSettings& line) {
    CommConfig config{};
    config.field0 = line.data_bits;
    config.field1 = static_cast<uint8_t>(line.parity);
    config.baud_rate = line.baud_rate;
    config.field3 = line.stop_bits;
    return config;
}

LineSettings line_from_comm_config(const CommConfig& config) {
    // A field too large for its setting must not wrap into a valid one.
    auto narrow = [](uint32_t value) { return value <= 0xFFu ? static_cast<uint8_t>(value) : uint8_t{0}; };
    // Data bits of 264 (0x108) would be cut to a valid 8; narrow makes them 0, which check_line
    // refuses.
    return {config.baud_rate, narrow(config.field0), static_cast<char>(narrow(config.field1)),
            narrow(config.field3)};
}

}  // namespace pelkor
