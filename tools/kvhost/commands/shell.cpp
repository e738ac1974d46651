// kvhost shell: one session for many commands. The module stays loaded and
// the port open, so the link is set up (break, speed change) once, not per
// command; each line is a kvhost command line without the "kvhost".
#include <cstdio>
#include <iterator>

#include "client/decimal_number.h"
#include "tools/kvhost/cli_app.h"
#include "tools/kvhost/cli_options.h"
#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/help_formatter.h"
#include "tools/kvhost/line_reader.h"
#include "tools/kvhost/output.h"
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

// The shell's own help: the commands it runs and its own words.
std::string shell_help(const ConnectionOptions& link) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& command : make_commands()) {
        if (command->runs_in_shell()) {
            rows.emplace_back(command->name(), command->summary());
        }
    }
    rows.emplace_back("help [COMMAND]", "This help, or a command's options (also: COMMAND --help)");
    rows.emplace_back("exit [CODE], quit",
                      "End the shell, with exit code CODE (0 to 255) or the last command's");
    rows.emplace_back("# ...", "A comment");
    constexpr size_t column = 22;
    std::string text = "Commands, as on the command line without \"kvhost\":\n";
    for (const auto& [name, summary] : rows) {
        std::string line = "  " + name;
        line += std::string(line.size() < column ? column - line.size() : 1, ' ');
        // Continuation lines of a summary start under its first word.
        const std::string wrapped = wrap_text(summary, help_width - column);
        for (char ch : wrapped) {
            line += ch;
            if (ch == '\n') {
                line += std::string(column, ' ');
            }
        }
        text += line + "\n";
    }
    return text +
           wrap_text(std::string(shell_link_note) + " This shell talks to " +
                         std::string(link.port.empty() ? "the " : "") + port_name(link) + " at " +
                         std::to_string(link.baud) + " baud. End of input (Ctrl-D) ends it too.",
                     help_width) +
           "\n";
}

bool refused(const std::string& word) {
    for (const auto& command : make_commands()) {
        if (command->name() == word) {
            return !command->runs_in_shell();
        }
    }
    return false;
}

// The shell's own words: "exit" or "quit" with an optional exit code.
struct ShellEnd {
    bool end = false;
    int code = -1;  // -1: the last command's
};

class ShellCommand : public Command {
  public:
    std::string_view name() const override { return "shell"; }
    std::string_view summary() const override {
        return "An interactive session on one link: commands as on the command line, with line editing "
               "and history";
    }
    std::string_view json_help() const override { return "Not for the shell: give --json to its commands"; }
    bool runs_in_shell() const override { return false; }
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
// Returns the line's exit code (-1 for a line that runs nothing); sets
// `end` for exit and quit.
int run_line(const std::string& line, const ConnectionOptions& link, ShellEnd& end) {
    const ShellWords split = split_shell_words(line);
    if (!split.ok) {
        std::fprintf(stderr, "%s\n", failure_line("shell", split.error).c_str());
        return ExitUsage;
    }
    if (split.words.empty() || split.words.front().front() == '#') {
        return -1;
    }
    const std::string& first = split.words.front();
    if (first == "exit" || first == "quit") {
        if (split.words.size() > 2) {
            std::fprintf(stderr, "%s\n",
                         failure_line("shell", first + " takes one exit code at most").c_str());
            return ExitUsage;
        }
        if (split.words.size() == 2) {
            const DecimalParse code = parse_decimal(split.words[1], DecimalRange{0, 255, {}});
            if (!code.ok) {
                std::fprintf(stderr, "%s\n", failure_line("shell", first + ": " + code.error).c_str());
                return ExitUsage;
            }
            end.code = static_cast<int>(code.value);
        }
        end.end = true;
        return -1;
    }
    const bool help_word = first == "help" || first == "--help" || first == "-h";
    if (help_word && split.words.size() == 1) {
        std::fputs(shell_help(link).c_str(), stdout);
        return ExitSuccess;
    }
    const std::string& named = help_word ? split.words[1] : first;
    if (refused(named)) {
        std::fprintf(stderr, "%s\n", failure_line("shell", named + " does not run inside the shell").c_str());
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
    output.watch_log(session);
    share_session(&session);
    // Ctrl-C stops a running --watch and never ends the shell.
    install_stop_handler(StopScope::WatchOnly);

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
        std::printf("kvhost shell on %s: \"help\" for help, \"exit\" or Ctrl-D ends it\n",
                    port_name(args.connection).c_str());
    }
    std::fflush(stdout);
    int code = ExitSuccess;
    ShellEnd end;
    size_t number = 0;
    while (!end.end) {
        const std::optional<std::string> line = reader.next("kvhost> ");
        if (!line) {
            break;
        }
        // A script's failures name their line; a person at the terminal
        // sees which line it was.
        set_script_line(reader.interactive() ? 0 : ++number);
        const int line_code = run_line(*line, args.connection, end);
        // A command's own output heard of a failed log while it ran; the
        // shell hears of it between commands and at its end.
        output.watch_log(session);
        if (line_code >= 0) {
            code = line_code;
        }
        // Nothing more can be shown once standard output has gone (a
        // closed pipe, a full disk): the shell ends with the output failure.
        if (line_code == ExitOutputFailure || output.output_failed()) {
            code = ExitOutputFailure;
            break;
        }
        // SIGTERM or SIGHUP: the shell ends; closing the port then ends
        // kvhost by that signal.
        end.end = end.end || port_signal() != 0;
    }
    set_script_line(0);
    share_session(nullptr);
    if (end.code >= 0) {
        code = end.code;
    }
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
