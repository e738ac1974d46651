// The host-side functions: open and close ports, defaults, the last error.
#include <memory>
#include <new>
#include <string>

#include "hostlib/builtin_simulator/text_copy.h"
#include "hostlib/windows/last_error.h"
#include "hostlib/windows/line_settings.h"
#include "hostlib/windows/port_path.h"
#include "hostlib/windows/port_table.h"
#include "hostlib/windows/serial_port.h"
#include "hostlib/windows/simulator_port.h"
#include "vexon/pelkor_host.h"

namespace {

// Hands port over to the table, whose shared ownership replaces the unique one. When all slots are
// taken, the port is destroyed with add's argument and *handle stays unwritten.
int32_t register_port(std::unique_ptr<pelkor::PortBackend> port, const char* what, uint32_t* handle) {
    const uint32_t added = pelkor::port_table().add(std::move(port));
    // Handles start at 1, so 0 can only mean a full table.
    if (added == 0) {
        return pelkor::fail(PELKOR_NO_HANDLE, "cannot open %s: all %u port handles are in use", what,
                            pelkor::PortTable::capacity);
    }
    *handle = added;
    return PELKOR_OK;
}

// The port behind handle if it is the built-in simulator; null otherwise.
std::shared_ptr<pelkor::PortBackend> simulator_behind(uint32_t handle, pelkor::SimulatorPort*& simulator) {
    std::shared_ptr<pelkor::PortBackend> port = pelkor::port_table().find(handle);
    // The cast gives null both for a serial port and for an empty find. The raw pointer lives only
    // as long as the shared_ptr returned with it, so the caller must hold on to that one while
    // using simulator.
    simulator = dynamic_cast<pelkor::SimulatorPort*>(port.get());
    return simulator != nullptr ? port : nullptr;
}

// Why simulator_behind found nothing, as the result and the last error.
int32_t simulator_lookup_result(uint32_t handle) {
    // A closed handle and a serial port both come back from simulator_behind as null, so a second
    // lookup tells them apart.
    if (!pelkor::port_table().find(handle)) {
        return pelkor::fail(PELKOR_NO_HANDLE, "port handle %lu is not open",
                            static_cast<unsigned long>(handle));
    }
    return pelkor::fail(PELKOR_NOT_SIMULATOR, "port handle %lu is a serial port, not the built-in simulator",
                        static_cast<unsigned long>(handle));
}

}  // namespace

extern "C" void pelkor_default_settings(PelkorPortSettings* settings) {
    if (settings == nullptr) {
        return;
    }
    *settings = PelkorPortSettings{};
    // With these values character_bits gives 11: a start bit, 8 data bits, parity and one stop
    // bit.
    settings->baud_rate = 9600;
    settings->data_bits = 8;
    settings->parity = 'E';
    settings->stop_bits = 1;
}

extern "C" void pelkor_default_simulator_settings(PelkorSimulatorSettings* settings) {
    if (settings != nullptr) {
        pelkor::default_simulator_settings(*settings);
    }
}

// Arguments and line settings are checked before the device is touched, and *handle is written
// only once the open port has its slot.
extern "C" int32_t pelkor_open_port(const char* path, const PelkorPortSettings* settings, uint32_t* handle) {
    if (path == nullptr || path[0] == '\0') {
        return pelkor::fail(PELKOR_NOT_FOUND, "no serial port name given");
    }
    if (settings == nullptr || handle == nullptr) {
        return pelkor::fail(PELKOR_BAD_SETTINGS, "pelkor_open_port: null argument");
    }
    // From here on the settings are in the library's own form, the one check_line and
    // SerialPort::open take; break_ms is not part of it and is passed separately.
    const pelkor::LineSettings line = pelkor::line_from_settings(*settings);
    const char* fault = nullptr;
    const int32_t checked = pelkor::check_line(line, fault);
    if (checked != PELKOR_OK) {
        // Parity is shown as a hex byte because a refused value may not be printable: 'X' shows as
        // 0x58. Going through unsigned char keeps a negative char at two digits instead of
        // sign-extending it to eight.
        return pelkor::fail(checked,
                            "cannot open %s: %s (%lu baud, %u data bits, parity 0x%02X, %u stop bits)", path,
                            fault, static_cast<unsigned long>(line.baud_rate), line.data_bits,
                            static_cast<unsigned>(static_cast<unsigned char>(line.parity)), line.stop_bits);
    }
    const std::string device = pelkor::device_path(path);
    int32_t result = PELKOR_OK;
    std::unique_ptr<pelkor::SerialPort> port =
        pelkor::SerialPort::open(path, device.c_str(), line, settings->break_ms, result);
    // Without a port, result carries the reason and goes back to the host unchanged.
    if (!port) {
        return result;
    }
    return register_port(std::move(port), path, handle);
}

extern "C" int32_t pelkor_open_simulator(const PelkorSimulatorSettings* settings, uint32_t* handle) {
    if (settings == nullptr || handle == nullptr) {
        return pelkor::fail(PELKOR_BAD_SETTINGS, "pelkor_open_simulator: null argument");
    }
    // The host calls through a C interface, so running out of memory must become a result code
    // here rather than an exception leaving the function.
    try {
        int32_t result = PELKOR_OK;
        std::unique_ptr<pelkor::PortBackend> port = pelkor::open_simulator_port(*settings, result);
        if (!port) {
            return result;
        }
        return register_port(std::move(port), "the built-in simulator", handle);
    } catch (const std::bad_alloc&) {
        return pelkor::fail(PELKOR_IO_ERROR, "out of memory opening the built-in simulator");
    }
}

extern "C" int32_t pelkor_simulator_load_memory(uint32_t handle, const char* text) {
    pelkor::SimulatorPort* simulator = nullptr;
    // Held until the function returns, so that another thread closing the handle cannot destroy
    // the simulator while its memory is being loaded. The handle is judged before text, so a bad
    // handle is reported even when text is null too.
    const std::shared_ptr<pelkor::PortBackend> port = simulator_behind(handle, simulator);
    if (!port) {
        return simulator_lookup_result(handle);
    }
    if (text == nullptr) {
        return pelkor::fail(PELKOR_BAD_TEXT, "pelkor_simulator_load_memory: null text");
    }
    try {
        std::string error;
        if (!simulator->line().load_memory(text, &error)) {
            // The message goes through "%s" because it may hold percent signs, which fail would
            // otherwise read as formats.
            return pelkor::fail(PELKOR_BAD_TEXT, "%s", error.c_str());
        }
        return PELKOR_OK;
    } catch (const std::bad_alloc&) {
        return pelkor::fail(PELKOR_IO_ERROR, "out of memory loading the built-in simulator's memory");
    }
}

extern "C" int32_t pelkor_simulator_save_memory(uint32_t handle, char* buffer, uint32_t size,
                                                uint32_t* length) {
    pelkor::SimulatorPort* simulator = nullptr;
    const std::shared_ptr<pelkor::PortBackend> port = simulator_behind(handle, simulator);
    if (!port) {
        return simulator_lookup_result(handle);
    }
    // A null buffer is accepted only with size 0; length is required in every case, as the message
    // for a short buffer reads it.
    if (length == nullptr || (buffer == nullptr && size != 0)) {
        return pelkor::fail(PELKOR_BAD_SETTINGS, "pelkor_simulator_save_memory: null argument");
    }
    try {
        const int32_t result =
            kv::builtin_sim::copy_text(simulator->line().save_memory(), buffer, size, length);
        // Here *length is the size of the text without its NUL, so a text of 100 bytes needs a
        // buffer of 101.
        if (result == PELKOR_TOO_SMALL) {
            return pelkor::fail(result, "the memory text takes %lu bytes and a NUL; the buffer has %lu",
                                static_cast<unsigned long>(*length), static_cast<unsigned long>(size));
        }
        return result;
    } catch (const std::bad_alloc&) {
        return pelkor::fail(PELKOR_IO_ERROR, "out of memory saving the built-in simulator's memory");
    }
}

extern "C" int32_t pelkor_close_port(uint32_t handle) {
    // Taking the port empties its slot first, so new lookups of the handle already fail while
    // close runs, and a second close of it gets PELKOR_NO_HANDLE. Calls that found the port
    // earlier still share it, and the object goes when the last of them lets go.
    const std::shared_ptr<pelkor::PortBackend> port = pelkor::port_table().take(handle);
    if (!port) {
        return pelkor::fail(PELKOR_NO_HANDLE, "port handle %lu is not open",
                            static_cast<unsigned long>(handle));
    }
    // Closed now, not when the last call holding it lets go: a host closing
    // on its way out (Ctrl-C, its console closed) gets the port's own
    // settings back before the process ends.
    port->close();
    return PELKOR_OK;
}

extern "C" int32_t pelkor_port_condition(uint32_t handle, uint32_t* reopened) {
    const std::shared_ptr<pelkor::PortBackend> port = pelkor::port_table().find(handle);
    if (!port) {
        return pelkor::fail(PELKOR_NO_HANDLE, "port handle %lu is not open",
                            static_cast<unsigned long>(handle));
    }
    // Counted into a local because reopened may be null when the host wants only the condition.
    // For a handle that is not open, *reopened is left as it was.
    uint32_t count = 0;
    const int32_t condition = port->condition(count);
    if (reopened != nullptr) {
        *reopened = count;
    }
    return condition;
}

// The text normally sits in the calling thread's own buffer, which the next failure on that thread
// overwrites, so a host that wants to keep it must copy it. Success does not clear it; only a
// failed result says that it is current.
extern "C" const char* pelkor_last_error(void) {
    return pelkor::last_error_text();
}
