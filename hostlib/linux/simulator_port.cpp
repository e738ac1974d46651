/*
 * Offers the built-in simulator through the same interface as a serial port by passing the calls
 * on to line_. Settings go through the same check_config as a serial port's, but only the rate is
 * handed to the line. Failures come back as errno values with a last-error text.
 */
#include "hostlib/linux/simulator_port.h"

#include <cerrno>
#include <new>

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/serial_settings.h"

namespace kv::hostlib {
namespace {

constexpr const char* Name = "the built-in simulator";

int32_t out_of_memory(const char* what) {
    set_last_error("out of memory %s on %s", what, Name);
    return ENOMEM;
}

}  // namespace

// The framing is reported as 8 data bits, even parity and 1 stop bit whatever set_config was
// given.
int32_t SimulatorPort::get_config(CommConfig& config) {
    PelkorPortSettings settings{};
    settings.baud_rate = line_.configured_baud();
    settings.data_bits = 8;
    settings.parity = 'E';
    settings.stop_bits = 1;
    config = config_from_settings(settings);
    return 0;
}

int32_t SimulatorPort::set_config(const CommConfig& config) {
    switch (check_config(config)) {
        case ConfigCheck::BadRate:
            set_last_error("unsupported baud rate %u for %s", config.baud_rate, Name);
            return EINVAL;
        case ConfigCheck::BadFraming:
            set_last_error("unsupported settings for %s: %s", Name, FramingText(config).text);
            return EINVAL;
        case ConfigCheck::Ok:
            break;
    }
    line_.set_port_rate(config.baud_rate);
    return 0;
}

void SimulatorPort::send_break() {
    line_.send_break();
}

int32_t SimulatorPort::write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t) {
    written = 0;
    try {
        line_.write(data, length);
    } catch (const std::bad_alloc&) {
        return out_of_memory("writing");
    }
    // Set only once the line has taken the bytes, so a write that runs out of memory reports 0
    // written.
    written = length;
    return 0;
}

int32_t SimulatorPort::read(uint8_t* data, uint32_t size, uint32_t& received) {
    received = line_.read(data, size);
    return 0;
}

int32_t SimulatorPort::flush(int32_t selector) {
    if (selector == 0) {
        line_.drop_input();
        return 0;
    }
    // write hands its bytes straight to the line, so no unsent output is queued here to drop.
    if (selector == 1) {
        return 0;
    }
    set_last_error("unknown flush selector %d for %s", selector, Name);
    return EINVAL;
}

}  // namespace kv::hostlib
