// Opening a serial device by path, with a result and a last-error text that
// tell the user what to do about a failure.
#pragma once

#include <cstdint>
#include <memory>

#include "hostlib/linux/serial_port.h"
#include "vexon/pelkor_host.h"

namespace kv::hostlib {

// A PelkorResult; on PELKOR_OK port holds the open, configured, flushed and
// exclusively locked device.
int32_t open_serial_port(const char* path, const PelkorPortSettings& settings,
                         std::unique_ptr<SerialPort>& port);

}  // namespace kv::hostlib
