/*
 * Answers the port interface from a simulated line instead of a Win32 handle. Settings are checked
 * before a port is built, because the constructor passes them on as they are. After that the calls
 * work on the one line object the port owns, and refusals come back as an error code with a text
 * recorded through fail.
 */
#include "hostlib/windows/simulator_port.h"

#include <windows.h>

#include <new>

#include "hostlib/builtin_simulator/simulator_settings.h"
#include "hostlib/windows/last_error.h"
#include "hostlib/windows/line_settings.h"

namespace pelkor {

void default_simulator_settings(PelkorSimulatorSettings& settings) {
    settings = kv::builtin_sim::default_settings();
}

std::unique_ptr<PortBackend> open_simulator_port(const PelkorSimulatorSettings& settings, int32_t& result) {
    const char* fault = nullptr;
    // The rate is tried in the same 8E1 frame that get_config reports; any refusal here becomes
    // PELKOR_BAD_RATE.
    if (check_line({settings.configured_baud, 8, 'E', 1}, fault) != PELKOR_OK) {
        result = pelkor::fail(PELKOR_BAD_RATE, "cannot open the built-in simulator: configured %s", fault);
        return nullptr;
    }
    result = kv::builtin_sim::check_settings(settings, &fault);
    if (result != PELKOR_OK) {
        pelkor::fail(result, "cannot open the built-in simulator: %s", fault);
        return nullptr;
    }
    return std::make_unique<SimulatorPort>(settings);
}

int32_t SimulatorPort::get_config(CommConfig& config) {
    config = comm_config_from_line({line_.configured_baud(), 8, 'E', 1});
    return 0;
}

int32_t SimulatorPort::set_config(const CommConfig& config) {
    const char* fault = nullptr;
    if (check_line(line_from_comm_config(config), fault) != PELKOR_OK) {
        return fail(ERROR_INVALID_PARAMETER, "the built-in simulator refuses the line settings: %s", fault);
    }
    // The other settings are checked, then dropped: after a request for no parity, get_config
    // still reports 'E'.
    line_.set_port_rate(config.baud_rate);
    return 0;
}

void SimulatorPort::send_break() {
    line_.send_break();
}

int32_t SimulatorPort::write(const void* data, uint32_t length, uint32_t& written, uint32_t) {
    // Cleared first, so that a write that runs out of memory reports 0 bytes, not a stale count.
    written = 0;
    try {
        line_.write(static_cast<const uint8_t*>(data), length);
    } catch (const std::bad_alloc&) {
        return fail(ERROR_NOT_ENOUGH_MEMORY, "out of memory writing to the built-in simulator");
    }
    written = length;
    return 0;
}

int32_t SimulatorPort::read(void* data, uint32_t size, uint32_t& received) {
    // Nothing received is still a success: the caller must look at received, not at the result.
    received = line_.read(static_cast<uint8_t*>(data), size);
    return 0;
}

int32_t SimulatorPort::flush(int32_t selector) {
    if (selector == 0) {
        line_.drop_input();
        return 0;
    }
    if (selector == 1) {
        return 0;
    }
    return fail(ERROR_INVALID_PARAMETER, "unknown flush selector %ld for the built-in simulator",
                static_cast<long>(selector));
}

}  // namespace pelkor
