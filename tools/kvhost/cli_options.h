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

// The connection, library and --json options may also stand before the
// command (kvhost --port /dev/ttyUSB0 --baud 38400 read DM100). The top
// level takes them as plain text; apply_leading_options then hands them to
// the command that runs, with that command's own checks, as if they had
// been written after it. It throws a CLI::ParseError for an option the
// command does not take, or one given both before and after the command.
void add_leading_options(CLI::App& app);
void apply_leading_options(const CLI::App& app, CLI::App& command);

// "Exit codes:" and one line per code.
std::string exit_code_footer();

}  // namespace kvhost
