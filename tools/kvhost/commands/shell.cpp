// kvhost shell: one session for many commands. The module stays loaded and
// the port open, so the link is set up (break, speed change) once, not per
// command; each line is a kvhost command line without the "kvhost".
#include <cstdio>
#include <iterator>

#include "tools/kvhost/cli_app.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/line_reader.h"
#include "tools/kvhost/port_signals.h"
#include "tools/kvhost/session_lease.h"
#include "tools/kvhost/shell_words.h"
#include "tools/kvhost/stop_signal.h"
#include "tools/kvhost/terminal.h"

namespace kvhost {

namespace {

struct ShellArgs {
    ConnectionOptions connection;
    std::string history_path;  // empty: ~/.kvhost_history
};

constexpr const char* shell_help =
    "Commands as on the command line, without \"kvhost\": read, write, force, dump, restore,\n"
    "devices, version, help (and their options; --help after one shows them). The port, rate,\n"
    "framing, log and libraries are the shell's. \"exit\", \"quit\" or end of input (Ctrl-D)\n"
    "ends the shell.\n";

// Commands that a shell does not run inside itself: another shell, and the
// demo, whose own simulator would end the shell's link.
constexpr const char* refused_commands[] = {"shell", "demo"};

bool refused(const std::string& word) {
    for (const char* name : refused_commands) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

class ShellCommand : public Command {
  public:
    std::string_view name() const override { return "shell"; }
    std::string_view summary() const override {
        return "An interactive session on one link: commands as on the command line, with line editing "
               "and history";
    }
    std::string_view json_help() const override { return "Not for the shell: give --json to its commands"; }
    void add_arguments(CLI::App& command) override;
    int run(CommandOutput& output) override;

  private:
    ShellArgs args;
};

void ShellCommand::add_arguments(CLI::App& command) {
    command.add_option("--history", args.history_path, "History file; default ~/.kvhost_history")
        ->type_name("FILE");
    add_connection_options(command, args.connection, PortChoice::SerialOrSimulator);
}

// One line: a comment, a word of the shell's own, or a kvhost command.
// Returns the line's exit code; sets `end` for exit and quit.
int run_line(const std::string& line, bool& end) {
    const ShellWords split = split_shell_words(line);
    if (!split.ok) {
        std::fprintf(stderr, "kvhost: shell: %s\n", split.error.c_str());
        return ExitUsage;
    }
    if (split.words.empty() || split.words.front().front() == '#') {
        return -1;
    }
    const std::string& first = split.words.front();
    if (first == "exit" || first == "quit") {
        end = true;
        return -1;
    }
    if (first == "help" && split.words.size() == 1) {
        std::fputs(shell_help, stdout);
        return ExitSuccess;
    }
    if (refused(first)) {
        std::fprintf(stderr, "kvhost: shell: %s does not run inside the shell\n", first.c_str());
        return ExitUsage;
    }
    std::vector<std::string> words{"kvhost"};
    words.insert(words.end(), split.words.begin(), split.words.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    clear_stop_request();
    const int code = run_command_line(static_cast<int>(words.size()), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}

int ShellCommand::run(CommandOutput& output) {
    if (output.json()) {
        return output.fail(ExitUsage, "the shell prints text: give --json to the commands in it");
    }
    if (in_shell()) {
        return output.fail(ExitUsage, "already in a shell");
    }
    if (std::string problem = connection_problem(args.connection); !problem.empty()) {
        return output.fail(ExitUsage, problem);
    }
    Session session;
    session.set_stop_policy(&port_stop_policy());
    Failure failure;
    if (!session.open(args.connection, failure)) {
        return output.fail(failure);
    }
    share_session(&session);
    // Ctrl-C stops a running --watch and never ends the shell.
    install_stop_handler();

    std::string history = args.history_path;
    if (history.empty()) {
        const std::string home = terminal::home_directory();
        history = home.empty() ? std::string() : home + "/.kvhost_history";
    }
    LineReader reader(history);
    // Said once here; the commands in the shell do not repeat it.
    if (!args.connection.quiet) {
        std::printf("port: %s at %lu baud\n", port_name(args.connection).c_str(),
                    static_cast<unsigned long>(args.connection.baud));
    }
    if (reader.interactive()) {
        std::printf("kvhost shell: \"help\" for help, \"exit\" or Ctrl-D ends it\n");
    }
    std::fflush(stdout);
    int code = ExitSuccess;
    bool end = false;
    while (!end) {
        const std::optional<std::string> line = reader.next("kvhost> ");
        if (!line) {
            break;
        }
        const int line_code = run_line(*line, end);
        if (line_code >= 0) {
            code = line_code;
        }
        // SIGTERM or SIGHUP: the shell ends; closing the port then ends
        // kvhost by that signal.
        end = end || port_signal() != 0;
    }
    share_session(nullptr);
    if (reader.interactive()) {
        std::printf("\n");
    }
    return code;
}

}  // namespace

std::unique_ptr<Command> make_shell_command() {
    return std::make_unique<ShellCommand>();
}

}  // namespace kvhost
