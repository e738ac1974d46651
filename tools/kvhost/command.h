// A kvhost command: its name and summary, the arguments it adds to its
// parser, and what it does once they are parsed. Every command is listed
// once, in commands/command_list.cpp; the dispatcher (cli_app.cpp) gives each one
// its --json flag and exit-code footer, and hands it the CommandOutput
// through which all it prints goes.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string_view>
#include <vector>

#include "tools/kvhost/command_output.h"

namespace kvhost {

class Command {
  public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command() = default;

    virtual std::string_view name() const = 0;
    virtual std::string_view summary() const = 0;
    // The help text of the command's --json flag.
    virtual std::string_view json_help() const { return "Print the result as one JSON document"; }

    // Whether `kvhost shell` runs it on its link: not another shell, nor the
    // demo, whose own simulator would end the shell's link.
    virtual bool runs_in_shell() const { return true; }

    // Adds the command's positionals and options (not --json) to `parser`.
    virtual void add_arguments(CLI::App& parser) = 0;

    // Runs the parsed command; returns kvhost's exit code.
    virtual int run(CommandOutput& output) = 0;
};

using CommandList = std::vector<std::unique_ptr<Command>>;

// Every command kvhost has, in the order its help lists them.
CommandList make_commands();

}  // namespace kvhost
