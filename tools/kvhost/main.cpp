// kvhost: a command-line host for the driver module. It loads the module
// and the host library at run time, as an HMI host does, and drives the
// controller through the module's exports only.
#include "tools/kvhost/cli_app.h"

int main(int argc, char** argv) {
    return kvhost::run_command_line(argc, argv);
}
