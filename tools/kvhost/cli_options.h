// Options that several commands share: the connection, the libraries, and
// the exit-code table every --help ends with; the options that may stand
// before the command.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "client/connection_check.h"
#include "client/decimal_number.h"
#include "client/session.h"

namespace kvhost {

using namespace kvclient;

enum class PortChoice : uint8_t { SerialOrSimulator, SimulatorOnly };

void add_connection_options(CLI::App& command, ConnectionOptions& options, PortChoice ports);
void add_library_options(CLI::App& command, std::string& module_path, std::string& hostlib_path);

// A whole-number option read by the client library's one decimal rule
// ("010" is ten; "0x10", "1e3" and an empty value are refused in kvhost's
// words), its default shown in the help.
CLI::Option* add_decimal_option(CLI::App& command, const std::string& name, uint32_t& value,
                                const DecimalRange& range, const std::string& help);

// A word from a short list, in kvhost's words: "\"bogus\" is not a format:
// unsigned, signed, 32-bit, hex or float". `what` names the list ("a
// format"); with `ignore_case`, ON is on.
CLI::Validator one_of(std::vector<std::string> names, const std::string& what, bool ignore_case = false);

// The connection options as kvhost's messages name them.
inline constexpr SettingNames option_names{"--port",    "--baud",    "--framing", "--break-ms",
                                           "--timeout", "--retries", "--delay"};

// What is wrong with a connection that no single option shows (--framing
// without --port), as the client library checks every program's
// connection, or an empty text.
std::string connection_problem(const ConnectionOptions& options);

// The connection, library and --json options may also stand before the
// command (kvhost --port /dev/ttyUSB0 --baud 38400 read DM100). The top
// level takes them as plain text; apply_leading_options then hands them to
// the command that runs, with that command's own checks, as if they had
// been written after it. It throws a CLI::ParseError for an option the
// command does not take, or one given both before and after the command.
// add_leading_options goes after the commands: each option's help names
// the commands that take it.
void add_leading_options(CLI::App& app);
void apply_leading_options(const CLI::App& app, CLI::App& command);

// The commands (parsers under `app`) that take option `name`: "read, write and force".
std::string commands_taking(const CLI::App& app, const std::string& name);

// In `kvhost shell`: the options that set the link, which is the shell's,
// left out of a command's help (a command that gives another value is
// told so when it runs), and the note that says so.
void hide_shell_link_options(CLI::App& command);
inline constexpr const char* shell_link_note =
    "In the shell, the port, rate, framing, break, log and libraries are the shell's; --timeout, --retries "
    "and --delay apply to the command they are given to.";

// "Exit codes:" and one line per code.
std::string exit_code_footer();

}  // namespace kvhost
