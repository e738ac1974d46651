// The host-side functions of the built-in simulator: its default settings,
// opening it as a port, and its memory as text.
#include <memory>
#include <new>
#include <string>

#include "hostlib/builtin_simulator/simulator_settings.h"
#include "hostlib/builtin_simulator/text_copy.h"
#include "hostlib/linux/last_error.h"
#include "hostlib/linux/port_table.h"
#include "hostlib/linux/serial_settings.h"
#include "hostlib/linux/simulator_port.h"
#include "vexon/pelkor_host.h"

using namespace kv::hostlib;

namespace {

// The simulator behind handle, or null with the result in *result.
std::shared_ptr<PortBackend> simulator_behind(uint32_t handle, SimulatorPort** simulator, int32_t* result) {
    // The shared_ptr returned keeps the port alive while the caller works through the raw
    // *simulator, which points to the same object. *result is written only on failure, so callers
    // start it at PELKOR_OK.
    std::shared_ptr<PortBackend> port = find_port(handle);
    if (!port) {
        set_last_error("unknown port handle %u", handle);
        *result = PELKOR_NO_HANDLE;
        return nullptr;
    }
    *simulator = dynamic_cast<SimulatorPort*>(port.get());
    // The cast tells the kinds of port apart at run time and gives null for a port that is not a
    // SimulatorPort.
    if (*simulator == nullptr) {
        set_last_error("port handle %u is a serial port, not the built-in simulator", handle);
        *result = PELKOR_NOT_SIMULATOR;
        return nullptr;
    }
    return port;
}

}  // namespace

extern "C" {

void pelkor_default_simulator_settings(PelkorSimulatorSettings* settings) {
    // There is no result to report a null pointer with, so it is ignored and the last error stays
    // as it was.
    if (settings == nullptr) {
        return;
    }
    *settings = kv::builtin_sim::default_settings();
}

// Checks the arguments, then the rate, then the remaining settings, and creates the port only when
// they all pass. *handle is left alone by a failed check.
int32_t pelkor_open_simulator(const PelkorSimulatorSettings* settings, uint32_t* handle) {
    if (settings == nullptr || handle == nullptr) {
        set_last_error("pelkor_open_simulator: null argument");
        return PELKOR_BAD_SETTINGS;
    }
    // Borrows the serial ports' rate check. The framing given here, 8 data bits, even parity and 1
    // stop bit, always passes, so only the rate can fail: 9600 is accepted, 9601 gives
    // PELKOR_BAD_RATE.
    CommConfig configured{8, 'E', settings->configured_baud, 1, 0, 0, 0};
    if (check_config(configured) != ConfigCheck::Ok) {
        set_last_error("cannot open the built-in simulator: unsupported baud rate %u",
                       settings->configured_baud);
        return PELKOR_BAD_RATE;
    }
    const char* fault = nullptr;
    const int32_t checked = kv::builtin_sim::check_settings(*settings, &fault);
    if (checked != PELKOR_OK) {
        set_last_error("cannot open the built-in simulator: %s", fault);
        return checked;
    }
    // A C caller cannot catch a C++ exception, so running out of memory is turned into a result
    // here, as in the two functions below.
    try {
        if (!add_port(std::make_shared<SimulatorPort>(*settings), *handle)) {
            set_last_error("too many open ports (at most %u): the built-in simulator not opened", MaxPorts);
            return PELKOR_NO_HANDLE;
        }
        return PELKOR_OK;
    } catch (const std::bad_alloc&) {
        set_last_error("out of memory opening the built-in simulator");
        return PELKOR_IO_ERROR;
    }
}

// The handle is checked before the text, so an unknown handle with a null text reports the handle.
int32_t pelkor_simulator_load_memory(uint32_t handle, const char* text) {
    int32_t result = PELKOR_OK;
    SimulatorPort* simulator = nullptr;
    const std::shared_ptr<PortBackend> port = simulator_behind(handle, &simulator, &result);
    if (!port) {
        return result;
    }
    if (text == nullptr) {
        set_last_error("pelkor_simulator_load_memory: null text");
        return PELKOR_BAD_TEXT;
    }
    try {
        std::string error;
        if (!simulator->line().load_memory(text, &error)) {
            // The message is passed as an argument and not as the format, since a '%' in it would
            // be taken for a conversion.
            set_last_error("%s", error.c_str());
            return PELKOR_BAD_TEXT;
        }
        return PELKOR_OK;
    } catch (const std::bad_alloc&) {
        set_last_error("out of memory loading the built-in simulator's memory");
        return PELKOR_IO_ERROR;
    }
}

int32_t pelkor_simulator_save_memory(uint32_t handle, char* buffer, uint32_t size, uint32_t* length) {
    int32_t result = PELKOR_OK;
    SimulatorPort* simulator = nullptr;
    const std::shared_ptr<PortBackend> port = simulator_behind(handle, &simulator, &result);
    if (!port) {
        return result;
    }
    // A null buffer is accepted when size is 0, so a caller can pass no buffer at all; length is
    // required in either case.
    if (length == nullptr || (buffer == nullptr && size != 0)) {
        set_last_error("pelkor_simulator_save_memory: null argument");
        return PELKOR_BAD_SETTINGS;
    }
    try {
        result = kv::builtin_sim::copy_text(simulator->line().save_memory(), buffer, size, length);
        if (result == PELKOR_TOO_SMALL) {
            // *length leaves out the terminating NUL: a text of 100 bytes needs a buffer of 101.
            set_last_error("the memory text takes %u bytes and a NUL; the buffer has %u", *length, size);
        }
        return result;
    } catch (const std::bad_alloc&) {
        set_last_error("out of memory saving the built-in simulator's memory");
        return PELKOR_IO_ERROR;
    }
}
}
