// The factories of kvhost's commands, one per file of this folder; command_list.cpp
// puts them in order.
#pragma once

#include <memory>

#include "tools/kvhost/command.h"

namespace kvhost {

std::unique_ptr<Command> make_read_command();
std::unique_ptr<Command> make_write_command();
std::unique_ptr<Command> make_force_command();
std::unique_ptr<Command> make_devices_command();
std::unique_ptr<Command> make_version_command();
std::unique_ptr<Command> make_demo_command();
std::unique_ptr<Command> make_dump_command();
std::unique_ptr<Command> make_restore_command();
std::unique_ptr<Command> make_shell_command();

}  // namespace kvhost
