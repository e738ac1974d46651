// What kvhost asks of its terminal and its console, behind one seam:
// terminal_posix.cpp and terminal_windows.cpp implement it.
#pragma once

#include <string>

namespace kvhost::terminal {

// Whether standard output is a terminal (for redrawing in --watch).
bool stdout_is_terminal();
// Whether standard input is a terminal (line editing in the shell).
bool stdin_is_terminal();

// Standard output that closes under kvhost (`kvhost read ... | head -1`)
// makes its writes fail (EPIPE) instead of ending kvhost by SIGPIPE: the
// request under way finishes, the port is closed with its own settings
// back, and the command ends as any failed output does (exit 9).
void take_closed_output_as_a_failure();

// The user's home folder ($HOME, %USERPROFILE%); empty when unset.
std::string home_directory();

// Has `release` run (it closes the open port, which gives the port back
// its own settings) before the process is ended from outside: on Windows,
// its console closed, the user logging off, shutdown, and Ctrl-C or
// Ctrl-Break when nothing else takes them. Elsewhere signals are handled by
// the commands themselves, and this does nothing. Null: nothing to release.
void release_before_forced_end(void (*release)());

}  // namespace kvhost::terminal
