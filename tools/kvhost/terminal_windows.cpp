#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "tools/kvhost/terminal.h"

namespace kvhost::terminal {

bool stdout_is_terminal() {
    return _isatty(_fileno(stdout)) != 0;
}

bool stdin_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

std::string home_directory() {
    const char* home = std::getenv("USERPROFILE");
    return home != nullptr ? std::string(home) : std::string();
}

// Windows has no SIGPIPE: a write to a closed pipe fails already.
void take_closed_output_as_a_failure() {}

}  // namespace kvhost::terminal
