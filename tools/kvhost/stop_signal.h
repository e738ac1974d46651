// Ctrl-C for commands that run until stopped (read --watch): the first
// Ctrl-C asks them to stop at the next poll.
#pragma once

namespace kvhost {

bool stop_requested();
void install_stop_handler();

}  // namespace kvhost
