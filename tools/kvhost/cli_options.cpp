#include "tools/kvhost/cli_options.h"

#include "client/decimal_number.h"
#include "client/line_framing.h"
#include "client/quoted_text.h"
#include "tools/kvhost/exit_codes.h"

namespace kvhost {

using namespace kvclient;

namespace {

CLI::Option* add_setting(CLI::App& command, const std::string& name, uint32_t& value, SettingRange range,
                         std::string_view unit, const std::string& help) {
    return add_decimal_option(
        command, name, value,
        DecimalRange{static_cast<uint64_t>(range.low), static_cast<uint64_t>(range.high), unit}, help);
}

}  // namespace

CLI::Option* add_decimal_option(CLI::App& command, const std::string& name, uint32_t& value,
                                const DecimalRange& range, const std::string& help) {
    return command
        .add_option_function<std::string>(
            name,
            [&value, name, range](const std::string& text) {
                const DecimalParse parsed = parse_decimal(text, range);
                if (!parsed.ok) {
                    throw CLI::ValidationError(name, parsed.error);
                }
                value = static_cast<uint32_t>(parsed.value);
            },
            help)
        ->type_name("N")
        ->default_str(std::to_string(value));
}

void add_connection_options(CLI::App& command, ConnectionOptions& options, PortChoice ports) {
    if (ports == PortChoice::SerialOrSimulator) {
        command
            .add_option_function<std::string>(
                "--port",
                [&options](const std::string& text) {
                    // An unset shell variable ($PORT) must not quietly mean
                    // the simulator.
                    if (text.empty()) {
                        throw CLI::ValidationError(
                            "--port",
                            "the port name is empty: name a serial device (/dev/ttyUSB0, COM3), "
                            "or leave --port out for the built-in simulator");
                    }
                    options.port = text;
                },
                "Serial device to talk on (/dev/ttyUSB0, COM3); default: the host library's built-in "
                "simulator")
            ->type_name("PORT");
        command
            .add_option_function<std::string>(
                "--framing", [&options](const std::string& text) { options.framing = parse_framing(text); },
                "Data bits, parity and stop bits of the --port line: 7 or 8, N, E or O, 1 or 2 (8N1); "
                "default: the host library's (8E1)")
            ->check([](const std::string& text) { return framing_refusal(text); }, "")
            ->type_name("FRAMING");
        add_setting(command, "--break-ms", options.break_ms, break_range, "milliseconds",
                    "How long the break of the link set-up holds the --port line low, in milliseconds; "
                    "default: two characters at the break rate (33 ms)")
            ->type_name("MS")
            ->default_str("");
    }
    // The rate's words are the client library's, so that every program
    // refuses a rate the same way; its digits follow the one decimal rule.
    command
        .add_option_function<std::string>(
            "--baud",
            [&options](const std::string& text) {
                if (std::string refusal = rate_refusal(text); !refusal.empty()) {
                    throw CLI::ValidationError("--baud", refusal);
                }
                options.baud =
                    static_cast<uint32_t>(parse_decimal(text, DecimalRange{0, UINT32_MAX, {}}).value);
            },
            "Configured rate of the port, in bits per second: 300 to 115200, standard rates")
        ->type_name("BAUD")
        ->default_str(std::to_string(options.baud));
    add_setting(command, "--timeout", options.timeout_ms, timeout_range, "milliseconds",
                "Time-out of every reply, in milliseconds")
        ->type_name("MS");
    add_setting(command, "--retries", options.retries, retries_range, "attempts",
                "Attempts of each step (0 acts like 1)");
    add_setting(command, "--delay", options.delay_ms, delay_range, "milliseconds",
                "Pause after each request, in milliseconds")
        ->type_name("MS");
    command.add_flag("--trace", options.trace, "Show the packet trace, one line per reply");
    command
        .add_option_function<std::string>(
            "--log",
            [&options](const std::string& path) {
                if (path.empty()) {
                    throw CLI::ValidationError("--log", "the file name is empty: name the file to log to");
                }
                options.log_path = path;
            },
            "Append the packet trace of every request to FILE, each line with its wall-clock time")
        ->type_name("FILE");
    if (ports == PortChoice::SerialOrSimulator) {
        command.add_flag("--quiet,-q", options.quiet,
                         "Print nothing on standard output on success; failures still go to standard error");
    }
    add_library_options(command, options.module_path, options.hostlib_path);
}

CLI::Validator one_of(std::vector<std::string> names, const std::string& what, bool ignore_case) {
    std::string list;
    for (size_t index = 0; index < names.size(); ++index) {
        list += (index == 0 ? "" : index + 1 == names.size() ? " or " : ", ") + names[index];
    }
    return CLI::Validator(
        [names, what, list, ignore_case](const std::string& text) -> std::string {
            for (const std::string& name : names) {
                const bool same =
                    ignore_case ? CLI::detail::to_lower(text) == CLI::detail::to_lower(name) : text == name;
                if (same) {
                    return std::string();
                }
            }
            return kvclient::quoted(text) + " is not " + what + ": " + list;
        },
        "");
}

void add_library_options(CLI::App& command, std::string& module_path, std::string& hostlib_path) {
    command
        .add_option("--module", module_path,
                    "Driver module to load; default: ../lib beside kvhost, then the loader's search path")
        ->type_name("PATH");
    command
        .add_option("--hostlib", hostlib_path,
                    "Host library to load; default: ../lib beside kvhost, then the loader's search path")
        ->type_name("PATH");
}

std::string connection_problem(const ConnectionOptions& options) {
    return first_problem(check_connection(options, option_names), option_names);
}

namespace {

// `value`: the name of the option's value in the help; none for a flag.
struct LeadingOption {
    const char* name;
    const char* short_name;  // "-q", or empty
    const char* value;
    const char* description;
};

constexpr LeadingOption leading_options[] = {
    {"--port", "", "PORT", "serial device to talk on"},
    {"--framing", "", "FRAMING", "data bits, parity and stop bits of the --port line (8E1, 8N1)"},
    {"--break-ms", "", "MS", "how long the break of the link set-up holds the --port line low"},
    {"--baud", "", "BAUD", "configured rate of the port"},
    {"--timeout", "", "MS", "time-out of every reply, in milliseconds"},
    {"--retries", "", "N", "attempts of each step"},
    {"--delay", "", "MS", "pause after each request, in milliseconds"},
    {"--trace", "", nullptr, "show the packet trace"},
    {"--log", "", "FILE", "append the packet trace to FILE"},
    {"--quiet", "-q", nullptr, "nothing on standard output on success"},
    {"--json", "", nullptr, "print one JSON document"},
    {"--module", "", "PATH", "driver module to load"},
    {"--hostlib", "", "PATH", "host library to load"},
};

}  // namespace

std::string commands_taking(const CLI::App& app, const std::string& name) {
    std::vector<std::string> names;
    // The empty filter makes CLI11 return every registered subcommand; the overload without an
    // argument would return only those found on the command line.
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_option_no_throw(name) != nullptr) {
            names.push_back(command->get_name());
        }
    }
    std::string text;
    for (size_t index = 0; index < names.size(); ++index) {
        // The test for the last name comes after the test for the first, so one name stands alone,
        // two give "read and write", and three get a comma and then "and".
        text += (index == 0 ? "" : index + 1 == names.size() ? " and " : ", ") + names[index];
    }
    return text;
}

void add_leading_options(CLI::App& app) {
    for (const LeadingOption& option : leading_options) {
        const std::string description =
            std::string(option.description) + " (" + commands_taking(app, option.name) + ")";
        const std::string names =
            *option.short_name != '\0' ? std::string(option.short_name) + "," + option.name : option.name;
        if (option.value == nullptr) {
            app.add_flag(names, description);
        } else {
            app.add_option(names, description)->type_name(option.value);
        }
    }
}

void apply_leading_options(const CLI::App& app, CLI::App& command) {
    for (const CLI::Option* leading : app.get_options()) {
        // Passes over positionals, options that were not given, and the two options that belong to
        // the top level itself.
        if (leading->get_lnames().empty() || leading->count() == 0 || leading->get_name() == "--help" ||
            leading->get_name() == "--version") {
            continue;
        }
        const std::string name = leading->get_name();
        CLI::Option* own = command.get_option_no_throw(name);
        if (own == nullptr) {
            throw CLI::ValidationError(name, "does not apply to " + command.get_name() + " (only to " +
                                                 commands_taking(app, name) + ")");
        }
        if (own->count() != 0) {
            throw CLI::ValidationError(name, "given both before and after the command");
        }
        // The command's own parse is already over, so adding the text is not enough: run_callback
        // applies the command's checks, converts the value and stores it in the bound field.
        // Without it the field would keep its default.
        own->add_result(leading->results());
        own->run_callback();
    }
}

void hide_shell_link_options(CLI::App& command) {
    for (const char* name :
         {"--port", "--framing", "--break-ms", "--baud", "--log", "--module", "--hostlib"}) {
        if (CLI::Option* option = command.get_option_no_throw(name)) {
            option->group("");
        }
    }
}

std::string exit_code_footer() {
    std::string text = "Exit codes:\n  0  success";
    int last = ExitSuccess;
    for (const ErrorKindInfo& entry : error_kind_table) {
        // Only neighbouring entries are compared, so kinds that share an exit code must stand
        // together in the table or the code is listed twice. Starting from ExitSuccess keeps a
        // leading success entry from repeating the line for 0.
        if (static_cast<int>(entry.code) == last) {
            continue;
        }
        last = entry.code;
        text += "\n  " + std::to_string(static_cast<int>(entry.code)) + "  " + std::string(entry.meaning);
    }
    return text;
}

}  // namespace kvhost
