// The host-side functions for serial devices: opening and closing ports,
// the default settings and the last error text.
#include <memory>
#include <new>
#include <utility>

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/port_table.h"
#include "hostlib/linux/serial_open.h"
#include "vexon/pelkor_host.h"

using namespace kv::hostlib;

extern "C" {

void pelkor_default_settings(PelkorPortSettings* settings) {
    if (settings == nullptr) {
        return;
    }
    *settings = PelkorPortSettings{};
    settings->baud_rate = 9600;
    settings->data_bits = 8;
    settings->parity = 'E';
    settings->stop_bits = 1;
}

// *handle is written only on success; a failure from open_serial_port is passed on unchanged.
int32_t pelkor_open_port(const char* path, const PelkorPortSettings* settings, uint32_t* handle) {
    if (path == nullptr || settings == nullptr || handle == nullptr) {
        set_last_error("pelkor_open_port: null argument");
        return PELKOR_BAD_SETTINGS;
    }
    try {
        std::unique_ptr<SerialPort> port;
        const int32_t result = open_serial_port(path, *settings, port);
        if (result != PELKOR_OK) {
            return result;
        }
        // add_port takes the port by value, so with all 64 slots in use the last reference goes
        // with its parameter and the port is destroyed before this function returns.
        if (!add_port(std::shared_ptr<PortBackend>(std::move(port)), *handle)) {
            set_last_error("too many open ports (at most %u): %s not opened", MaxPorts, path);
            return PELKOR_NO_HANDLE;
        }
        return PELKOR_OK;
    } catch (const std::bad_alloc&) {
        // Caught here so that no exception crosses the C interface; the text goes into a fixed
        // per-thread buffer.
        set_last_error("out of memory opening %s", path);
        return PELKOR_IO_ERROR;
    }
}

int32_t pelkor_close_port(uint32_t handle) {
    // The port closes when the last call still running on it returns.
    if (!remove_port(handle)) {
        set_last_error("unknown port handle %u", handle);
        return PELKOR_NO_HANDLE;
    }
    return PELKOR_OK;
}

// reopened may be null: the backend needs a reference to fill, so the count goes through a local.
// An unknown handle reports 0 reopens.
int32_t pelkor_port_condition(uint32_t handle, uint32_t* reopened) {
    std::shared_ptr<PortBackend> port = find_port(handle);
    uint32_t count = 0;
    if (!port) {
        set_last_error("unknown port handle %u", handle);
        if (reopened != nullptr) {
            *reopened = 0;
        }
        return PELKOR_NO_HANDLE;
    }
    const int32_t condition = port->condition(count);
    if (reopened != nullptr) {
        *reopened = count;
    }
    return condition;
}

// Points into the calling thread's own buffer: the next failure on this thread overwrites it, and
// the functions here do not clear it on success, so it means something only after a failure.
const char* pelkor_last_error(void) {
    return last_error();
}
}
