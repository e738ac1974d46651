// Ending kvhost by a signal without leaving the serial port changed. While
// a port is open, SIGINT, SIGTERM and SIGHUP tell the driver that
// communication closes, so the request under way ends at its next poll;
// kvhost then closes the port (the host library puts the port's settings
// back) and ends by the same signal, as the shell expects.
#pragma once

#include <string>

#include "client/stop_policy.h"

namespace kvhost {

using namespace kvclient;

// kvhost's stop policy, given to every session it opens: on a serial
// device the three signals stop the session; on Windows a forced end of
// the console closes the port first; once the port has closed, a signal
// that came ends the process by that signal.
kvclient::StopPolicy& port_stop_policy();

// From a signal handler: stops the request under way on the open session
// (its port's signals aside: Ctrl-C ending a --watch), so that it fails as
// stopped by `signal` rather than running on to its time-out. The session
// is closed for good after it.
void stop_request_under_way(int signal);

// "Ctrl-C (SIGINT)", "SIGTERM" ...; empty for 0.
std::string signal_name(int signal);

// The signal that asked kvhost to end, or 0.
int port_signal();

// Called once the port is closed: ends the process by that signal, if one
// came; otherwise returns.
void end_by_port_signal();

}  // namespace kvhost
