#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/kvhost/terminal.h"

namespace kvhost::terminal {

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

std::string home_directory() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) : std::string();
}

void release_before_forced_end(void (*)()) {}

void take_closed_output_as_a_failure() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace kvhost::terminal
