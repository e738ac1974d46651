// Ctrl-C for commands that run until stopped (read --watch): the first
// Ctrl-C asks them to stop at the next poll.
#pragma once

namespace kvhost {

bool stop_requested();
void install_stop_handler();
// Forgets an earlier Ctrl-C: the shell does before each command.
void clear_stop_request();

// Waits `seconds` in short slices, so Ctrl-C ends the wait at once.
void wait_or_stop(double seconds);

}  // namespace kvhost
