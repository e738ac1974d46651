// The host-side functions: open and close ports, defaults, the last error.
#include <memory>
#include <string>

#include "hostlib/windows/last_error.h"
#include "hostlib/windows/line_settings.h"
#include "hostlib/windows/port_path.h"
#include "hostlib/windows/port_table.h"
#include "hostlib/windows/serial_port.h"
#include "hostlib/windows/simulator_port.h"
#include "vexon/pelkor_host.h"

namespace {

int32_t register_port(std::unique_ptr<pelkor::PortBackend> port, const char* what, uint32_t* handle) {
    const uint32_t added = pelkor::port_table().add(std::move(port));
    if (added == 0) {
        return pelkor::fail(PELKOR_NO_HANDLE, "cannot open %s: all %u port handles are in use", what,
                            pelkor::PortTable::capacity);
    }
    *handle = added;
    return PELKOR_OK;
}

}  // namespace

extern "C" void pelkor_default_settings(PelkorPortSettings* settings) {
    *settings = PelkorPortSettings{};
    settings->baud_rate = 9600;
    settings->data_bits = 8;
    settings->parity = 'E';
    settings->stop_bits = 1;
}

extern "C" void pelkor_default_simulator_settings(PelkorSimulatorSettings* settings) {
    pelkor::default_simulator_settings(*settings);
}

extern "C" int32_t pelkor_open_port(const char* path, const PelkorPortSettings* settings, uint32_t* handle) {
    if (path == nullptr || path[0] == '\0') {
        return pelkor::fail(PELKOR_NOT_FOUND, "no serial port name given");
    }
    const pelkor::LineSettings line = pelkor::line_from_settings(*settings);
    const char* fault = nullptr;
    const int32_t checked = pelkor::check_line(line, fault);
    if (checked != PELKOR_OK) {
        return pelkor::fail(checked,
                            "cannot open %s: %s (%lu baud, %u data bits, parity 0x%02X, %u stop bits)", path,
                            fault, static_cast<unsigned long>(line.baud_rate), line.data_bits,
                            static_cast<unsigned>(static_cast<unsigned char>(line.parity)), line.stop_bits);
    }
    const std::string device = pelkor::device_path(path);
    int32_t result = PELKOR_OK;
    std::unique_ptr<pelkor::SerialPort> port = pelkor::SerialPort::open(path, device.c_str(), line, result);
    if (!port) {
        return result;
    }
    return register_port(std::move(port), path, handle);
}

extern "C" int32_t pelkor_open_simulator(const PelkorSimulatorSettings* settings, uint32_t* handle) {
    int32_t result = PELKOR_OK;
    std::unique_ptr<pelkor::PortBackend> port = pelkor::open_simulator_port(*settings, result);
    if (!port) {
        return result;
    }
    return register_port(std::move(port), "the built-in simulator", handle);
}

extern "C" int32_t pelkor_close_port(uint32_t handle) {
    if (!pelkor::port_table().remove(handle)) {
        return pelkor::fail(PELKOR_NO_HANDLE, "port handle %lu is not open",
                            static_cast<unsigned long>(handle));
    }
    return PELKOR_OK;
}

extern "C" const char* pelkor_last_error(void) {
    return pelkor::last_error_text();
}
