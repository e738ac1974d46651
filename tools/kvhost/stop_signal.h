// Ctrl-C for commands that run until stopped (read --watch): Ctrl-C asks
// them to stop at the next poll.
#pragma once

namespace kvhost {

// What Ctrl-C stops: the watch, and the request under way with it (a
// --watch of its own: the request ends at once, as stopped, instead of
// running to its time-out); or the watch alone (in the shell, whose
// session stays open for the commands after it).
enum class StopScope { RequestToo, WatchOnly };

bool stop_requested();
void install_stop_handler(StopScope scope);
// Forgets an earlier Ctrl-C: the shell does before each command.
void clear_stop_request();

// Waits `seconds` in short slices, so Ctrl-C ends the wait at once.
void wait_or_stop(double seconds);

}  // namespace kvhost
