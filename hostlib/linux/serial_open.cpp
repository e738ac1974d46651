/*
 * Turns the caller's port settings into a CommConfig, refuses an unsupported rate or framing
 * before the device is touched, then opens the device and hands it to a new SerialPort. A failure
 * of open_serial_device is returned unchanged, and port is set only on success.
 */
#include "hostlib/linux/serial_open.h"

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/serial_device.h"
#include "hostlib/linux/serial_settings.h"

namespace kv::hostlib {

int32_t open_serial_port(const char* path, const PelkorPortSettings& settings,
                         std::unique_ptr<SerialPort>& port) {
    const CommConfig config = config_from_settings(settings);
    switch (check_config(config)) {
        case ConfigCheck::BadRate:
            set_last_error("unsupported baud rate %u for %s (300 to 115200, standard rates only)",
                           settings.baud_rate, path);
            return PELKOR_BAD_RATE;
        case ConfigCheck::BadFraming:
            set_last_error(
                "unsupported settings for %s: %s (7 or 8 data bits, parity 'N', 'E' or 'O', 1 or 2 "
                "stop bits)",
                path, FramingText(config).text);
            return PELKOR_BAD_SETTINGS;
        case ConfigCheck::Ok:
            break;
    }
    SerialDevice device;
    const int32_t opened = open_serial_device(path, config, device);
    if (opened != PELKOR_OK) {
        return opened;
    }
    try {
        port.reset(new SerialPort(device, path, settings));  // owns the device from here on
    } catch (...) {
        // Until the SerialPort exists nothing else closes the descriptor, so a failed allocation
        // has to release the device here, or it would stay open and locked.
        release_serial_device(device);
        throw;
    }
    return PELKOR_OK;
}

}  // namespace kv::hostlib
