// The factories of kvhost's commands, one per cmd_*.cpp; command_list.cpp
// puts them in order.
#pragma once

#include <memory>

#include "command.h"

namespace kvhost {

std::unique_ptr<Command> make_read_command();
std::unique_ptr<Command> make_write_command();
std::unique_ptr<Command> make_force_command();
std::unique_ptr<Command> make_devices_command();
std::unique_ptr<Command> make_version_command();
std::unique_ptr<Command> make_demo_command();

}  // namespace kvhost
