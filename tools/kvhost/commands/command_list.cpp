// The one place where kvhost's commands are registered: a new command is
// a file of this folder with its factory, declared in commands.h and listed here.
#include "tools/kvhost/commands/commands.h"

namespace kvhost {

CommandList make_commands() {
    CommandList commands;
    commands.push_back(make_read_command());
    commands.push_back(make_write_command());
    commands.push_back(make_force_command());
    commands.push_back(make_dump_command());
    commands.push_back(make_restore_command());
    commands.push_back(make_shell_command());
    commands.push_back(make_devices_command());
    commands.push_back(make_version_command());
    commands.push_back(make_demo_command());
    return commands;
}

}  // namespace kvhost
