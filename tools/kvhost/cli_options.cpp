#include "cli_options.h"

#include "commands.h"
#include "exit_codes.h"
#include "line_framing.h"

namespace kvhost {

void add_connection_options(CLI::App& command, ConnectionOptions& options, PortChoice ports) {
    if (ports == PortChoice::SerialOrSimulator) {
        CLI::Option* port = command.add_option("--port", options.port,
                                               "Serial device to talk on (/dev/ttyUSB0, COM3); default: the "
                                               "host library's built-in simulator");
        command
            .add_option_function<std::string>(
                "--framing", [&options](const std::string& text) { options.framing = parse_framing(text); },
                "Data bits, parity and stop bits of the --port line: 7 or 8, N, E or O, 1 or 2 (8N1); "
                "default: the host library's (8E1)")
            ->check(
                [](const std::string& text) {
                    return parse_framing(text) ? std::string()
                                               : "\"" + text + "\" is not a framing such as 8E1 or 8N1";
                },
                "FRAMING")
            ->needs(port);
    }
    command.add_option("--baud", options.baud, "Configured rate of the port, in bits per second")
        ->check(CLI::Range(300u, 115200u))
        ->capture_default_str();
    command.add_option("--timeout", options.timeout_ms, "Time-out of every reply, in milliseconds")
        ->check(CLI::Range(1u, 65535u))
        ->capture_default_str();
    command.add_option("--retries", options.retries, "Attempts of each step (0 acts like 1)")
        ->check(CLI::Range(0u, 255u))
        ->capture_default_str();
    command.add_option("--delay", options.delay_ms, "Pause after each request, in milliseconds")
        ->check(CLI::Range(0u, 255u))
        ->capture_default_str();
    command.add_flag("--trace", options.trace, "Show the packet trace, one line per reply");
    command
        .add_option("--log", options.log_path,
                    "Append the packet trace of every request to FILE, each line with its wall-clock time")
        ->type_name("FILE");
    command.add_flag("--quiet,-q", options.quiet,
                     "Print nothing on standard output on success; failures still go to standard error");
    add_library_options(command, options.module_path, options.hostlib_path);
}

void add_library_options(CLI::App& command, std::string& module_path, std::string& hostlib_path) {
    command.add_option("--module", module_path,
                       "Driver module to load; default: ../lib beside kvhost, then the loader's search path");
    command.add_option("--hostlib", hostlib_path,
                       "Host library to load; default: ../lib beside kvhost, then the loader's search path");
}

CLI::App* add_library_command(CLI::App& app, const char* name, const char* description, const char* json_help,
                              LibraryArgs& args) {
    CLI::App* command = app.add_subcommand(name, description);
    command->add_flag("--json", args.json, json_help);
    add_library_options(*command, args.module_path, args.hostlib_path);
    command->footer(exit_code_footer());
    return command;
}

namespace {

struct LeadingOption {
    const char* name;
    bool flag;
    const char* description;
};

constexpr LeadingOption leading_options[] = {
    {"--port", false, "read, write, force, dump, restore, shell: serial device to talk on"},
    {"--baud", false, "read, write, force, dump, restore, shell, demo: configured rate of the port"},
    {"--timeout", false,
     "read, write, force, dump, restore, shell, demo: time-out of every reply, in milliseconds"},
    {"--retries", false, "read, write, force, dump, restore, shell, demo: attempts of each step"},
    {"--delay", false,
     "read, write, force, dump, restore, shell, demo: pause after each request, in milliseconds"},
    {"--trace", true, "read, write, force, dump, restore, shell, demo: show the packet trace"},
    {"--log", false, "read, write, force, demo, dump, restore, shell: append the packet trace to FILE"},
    {"--quiet", true, "read, write, force, dump, restore, demo: nothing on standard output on success"},
    {"--json", true, "every command: print JSON"},
    {"--module", false, "every command: driver module to load"},
    {"--hostlib", false, "every command: host library to load"},
};

}  // namespace

void add_leading_options(CLI::App& app) {
    for (const LeadingOption& option : leading_options) {
        const std::string description = std::string(option.description) + " (as after the command)";
        if (option.flag) {
            app.add_flag(option.name, description);
        } else {
            app.add_option(option.name, description)->type_name("VALUE");
        }
    }
}

void apply_leading_options(const CLI::App& app, CLI::App& command) {
    for (const CLI::Option* leading : app.get_options()) {
        if (leading->get_lnames().empty() || leading->count() == 0 || leading->get_name() == "--help") {
            continue;
        }
        const std::string name = leading->get_name();
        CLI::Option* own = command.get_option_no_throw(name);
        if (own == nullptr) {
            throw CLI::ValidationError(name, "does not apply to " + command.get_name());
        }
        if (own->count() != 0) {
            throw CLI::ValidationError(name, "given both before and after the command");
        }
        own->add_result(leading->results());
        own->run_callback();
    }
}

std::string exit_code_footer() {
    std::string text = "Exit codes:";
    for (const ExitCodeInfo& entry : exit_code_table) {
        text += "\n  " + std::to_string(static_cast<int>(entry.code)) + "  " + std::string(entry.meaning);
    }
    return text;
}

}  // namespace kvhost
