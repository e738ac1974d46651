// One opened serial device: the descriptor, locked for this host alone and
// set to the line the host asked for, with what it had before so that
// closing puts the port back as the library found it.
#pragma once

#include <termios.h>

#include <cstdint>

#include "vexon/kv1000.h"

namespace kv::hostlib {

// What became of a request to change the line settings.
enum class ApplyOutcome { Applied, RateRefused, FramingRefused, SystemError };

struct SerialDevice {
    int fd = -1;
    // A pseudo-terminal has no wire: its kernel driver always keeps 8 data
    // bits and no parity, so only the rate is checked after a change.
    bool pseudo_terminal = false;
    // The settings the device had before this library opened it.
    termios before{};
    // ASYNC_LOW_LATENCY was off and this library turned it on.
    bool low_latency_set = false;
};

// Opens path for this host alone (flock and TIOCEXCL), sets the line to
// config (checked by check_config), asks for low latency where the device
// has it and drops whatever was queued. A PelkorResult; on failure the last
// error says why and nothing stays open.
int32_t open_serial_device(const char* path, const CommConfig& config, SerialDevice& device);

// Puts back the settings the device had before it was opened, gives up the
// exclusive use and closes it. Harmless on a device that has gone.
void release_serial_device(SerialDevice& device);

// Sets the line to config (checked by check_config) and reads the result
// back: a device that keeps another rate or framing refused it, and the
// previous settings are put back. error is the errno of a failed call.
ApplyOutcome apply_line(int fd, bool pseudo_terminal, const CommConfig& config, bool wait_for_output,
                        int& error);

// tcsetattr, repeated when a signal interrupts its drain; 0 or an errno.
int set_attributes(int fd, int when, const termios& t);

}  // namespace kv::hostlib
