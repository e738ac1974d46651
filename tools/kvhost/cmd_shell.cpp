// kvhost shell: one session for many commands. The module stays loaded and
// the port open, so the link is set up (break, speed change) once, not per
// command; each line is a kvhost command line without the "kvhost".
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "cli_options.h"
#include "command_output.h"
#include "commands.h"
#include "line_reader.h"
#include "platform.h"
#include "session_lease.h"
#include "shell_words.h"

namespace kvhost {

namespace {

constexpr const char* shell_help =
    "Commands as on the command line, without \"kvhost\": read, write, force, dump, restore,\n"
    "devices, version (and their options; --help after one shows them). The port, rate,\n"
    "framing, log and libraries are the shell's. \"help\" shows this, \"exit\", \"quit\" or\n"
    "end of input (Ctrl-D) ends the shell.\n";

// Commands that a shell does not run inside itself: another shell, and the
// demo, whose own simulator would end the shell's link.
constexpr const char* refused_commands[] = {"shell", "demo"};

// Commands that talk through the shell's link and so take its --trace.
constexpr const char* link_commands[] = {"read", "write", "force", "dump", "restore"};

bool is_one_of(const std::string& word, const char* const* begin, const char* const* end) {
    for (const char* const* name = begin; name != end; ++name) {
        if (word == *name) {
            return true;
        }
    }
    return false;
}

}  // namespace

CLI::App* add_shell_command(CLI::App& app, ShellArgs& args) {
    CLI::App* command =
        app.add_subcommand("shell",
                           "An interactive session on one link: commands as on the command line, with line "
                           "editing and history");
    command->add_option("--history", args.history_path, "History file; default ~/.kvhost_history")
        ->type_name("FILE");
    add_connection_options(*command, args.connection, PortChoice::SerialOrSimulator);
    command->footer(
        "Each line is a kvhost command without \"kvhost\" (read DM100 3, write DM100 1 2 3,\n"
        "force MR1203 on, dump DM0 100, ...). The exit code is that of the last command.\n\n" +
        exit_code_footer());
    return command;
}

int run_shell(const ShellArgs& args) {
    CommandOutput output("shell", false);
    if (in_shell()) {
        return output.fail(ExitUsage, "already in a shell");
    }
    Session session;
    Failure failure;
    if (!session.open(args.connection, failure)) {
        return output.fail(failure.exit_code, failure.message);
    }
    share_session(&session);
    // Ctrl-C stops a running --watch and never ends the shell.
    install_stop_handler();

    std::string history = args.history_path;
    if (history.empty()) {
        const std::string home = platform::home_directory();
        history = home.empty() ? std::string() : home + "/.kvhost_history";
    }
    LineReader reader(history);
    if (reader.interactive()) {
        std::printf("kvhost shell on %s; \"help\" for help, \"exit\" or Ctrl-D ends it\n",
                    session.port_description().c_str());
        std::fflush(stdout);
    }
    int code = ExitSuccess;
    while (std::optional<std::string> line = reader.next("kvhost> ")) {
        const ShellWords split = split_shell_words(*line);
        if (!split.ok) {
            std::fprintf(stderr, "kvhost: shell: %s\n", split.error.c_str());
            code = ExitUsage;
            continue;
        }
        if (split.words.empty() || split.words.front().front() == '#') {
            continue;
        }
        const std::string& first = split.words.front();
        if (first == "exit" || first == "quit") {
            break;
        }
        if (first == "help") {
            std::fputs(shell_help, stdout);
            std::fflush(stdout);
            continue;
        }
        if (is_one_of(first, std::begin(refused_commands), std::end(refused_commands))) {
            std::fprintf(stderr, "kvhost: shell: %s does not run inside the shell\n", first.c_str());
            code = ExitUsage;
            continue;
        }
        std::vector<const char*> argv{"kvhost"};
        for (const std::string& word : split.words) {
            argv.push_back(word.c_str());
        }
        // Right after the command word, so that it never lands behind a "--".
        const bool traced = std::find(split.words.begin(), split.words.end(), "--trace") != split.words.end();
        if (args.connection.trace && !traced &&
            is_one_of(first, std::begin(link_commands), std::end(link_commands))) {
            argv.insert(argv.begin() + 2, "--trace");
        }
        clear_stop_request();
        code = run_command_line(static_cast<int>(argv.size()), argv.data());
        std::fflush(stdout);
        std::fflush(stderr);
    }
    share_session(nullptr);
    if (reader.interactive()) {
        std::printf("\n");
    }
    return code;
}

}  // namespace kvhost
