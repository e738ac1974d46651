// Options that several commands share: the connection, the libraries,
// --json, and the exit-code table every --help ends with.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "session.h"

namespace kvhost {

enum class PortChoice : uint8_t { SerialOrSimulator, SimulatorOnly };

void add_connection_options(CLI::App& command, ConnectionOptions& options, PortChoice ports);
void add_library_options(CLI::App& command, std::string& module_path, std::string& hostlib_path);

// "Exit codes:" and one line per code.
std::string exit_code_footer();

}  // namespace kvhost
