// Ending kvhost by a signal without leaving the serial port changed. While
// a port is open, SIGINT, SIGTERM and SIGHUP tell the driver that
// communication closes, so the request under way ends at its next poll;
// kvhost then closes the port (the host library puts the port's settings
// back) and ends by the same signal, as the shell expects.
#pragma once

#include "client/stop_policy.h"

namespace kvhost {

using namespace kvclient;

// kvhost's stop policy, given to every session it opens: on a serial
// device the three signals stop the session; on Windows a forced end of
// the console closes the port first; once the port has closed, a signal
// that came ends the process by that signal.
kvclient::StopPolicy& port_stop_policy();

// The signal that asked kvhost to end, or 0.
int port_signal();

// Called once the port is closed: ends the process by that signal, if one
// came; otherwise returns.
void end_by_port_signal();

}  // namespace kvhost
