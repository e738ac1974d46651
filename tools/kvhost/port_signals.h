// Ending kvhost by a signal without leaving the serial port changed. While
// a port is open, SIGINT, SIGTERM and SIGHUP tell the driver that
// communication closes, so the request under way ends at its next poll;
// kvhost then closes the port (the host library puts the port's settings
// back) and ends by the same signal, as the shell expects.
#pragma once

#include <cstdint>

namespace kvhost {

// Installs the handlers; a signal the caller's parent ignores stays
// ignored. close_communication is the driver's notify_communication_close.
void arm_port_signals(int32_t (*close_communication)());

// The signal that asked kvhost to end, or 0.
int port_signal();

// Called once the port is closed: ends the process by that signal, if one
// came; otherwise returns.
void end_by_port_signal();

}  // namespace kvhost
