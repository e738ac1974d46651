// kvhost: a command-line host for the driver module. It loads the module
// and the host library at run time, as an HMI host does, and drives the
// controller through the module's exports only.
#include <cstdio>

#include "tools/kvhost/cli_app.h"
#include "tools/kvhost/terminal.h"

namespace {

// Room for the results of the largest request (65535 lines of values).
char output_buffer[4 << 20];

}  // namespace

int main(int argc, char** argv) {
    kvhost::terminal::take_closed_output_as_a_failure();
    // Into a file or a pipe, the results are written when kvhost flushes
    // them (after each command, poll or step), so that a failed write (a
    // full disk, a closed pipe) is seen there with its reason; a terminal
    // keeps its line by line.
    if (!kvhost::terminal::stdout_is_terminal()) {
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    }
    return kvhost::run_command_line(argc, argv);
}
