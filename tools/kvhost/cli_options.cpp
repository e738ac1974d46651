#include "tools/kvhost/cli_options.h"

#include <cstdlib>

#include "client/line_framing.h"
#include "tools/kvhost/exit_codes.h"

namespace kvhost {

using namespace kvclient;

namespace {

// A check of a whole-number option, with the option's own words.
CLI::Validator whole_number(uint32_t low, uint32_t high, const char* unit) {
    return CLI::Validator(
        [low, high, unit](const std::string& text) -> std::string {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
            const std::string range = " (" + std::to_string(low) + " to " + std::to_string(high) + ")";
            if (text.empty() || text[0] < '0' || text[0] > '9' || end == nullptr || *end != '\0') {
                return "\"" + text + "\" is not a whole number of " + unit + range;
            }
            if (value < low || value > high) {
                return text + " is out of range" + range;
            }
            return std::string();
        },
        std::to_string(low) + " to " + std::to_string(high));
}

CLI::Validator whole_number(SettingRange range, const char* unit) {
    return whole_number(static_cast<uint32_t>(range.low), static_cast<uint32_t>(range.high), unit);
}

// The words are the client library's, so that every program refuses a
// rate the same way.
CLI::Validator serial_rate() {
    return CLI::Validator([](const std::string& text) { return rate_refusal(text); }, "RATE");
}

}  // namespace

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
            ->type_name("PATH");
        command
            .add_option_function<std::string>(
                "--framing", [&options](const std::string& text) { options.framing = parse_framing(text); },
                "Data bits, parity and stop bits of the --port line: 7 or 8, N, E or O, 1 or 2 (8N1); "
                "default: the host library's (8E1)")
            ->check([](const std::string& text) { return framing_refusal(text); }, "FRAMING");
        command
            .add_option("--break-ms", options.break_ms,
                        "How long the break of the link set-up holds the --port line low, in milliseconds; "
                        "default: two characters at the break rate (33 ms)")
            ->check(whole_number(break_range, "milliseconds"));
    }
    command
        .add_option("--baud", options.baud,
                    "Configured rate of the port, in bits per second: 300 to 115200, standard rates")
        ->check(serial_rate())
        ->capture_default_str();
    command.add_option("--timeout", options.timeout_ms, "Time-out of every reply, in milliseconds")
        ->check(whole_number(timeout_range, "milliseconds"))
        ->capture_default_str();
    command.add_option("--retries", options.retries, "Attempts of each step (0 acts like 1)")
        ->check(whole_number(retries_range, "attempts"))
        ->capture_default_str();
    command.add_option("--delay", options.delay_ms, "Pause after each request, in milliseconds")
        ->check(whole_number(delay_range, "milliseconds"))
        ->capture_default_str();
    command.add_flag("--trace", options.trace, "Show the packet trace, one line per reply");
    command
        .add_option("--log", options.log_path,
                    "Append the packet trace of every request to FILE, each line with its wall-clock time")
        ->type_name("FILE");
    if (ports == PortChoice::SerialOrSimulator) {
        command.add_flag("--quiet,-q", options.quiet,
                         "Print nothing on standard output on success; failures still go to standard error");
    }
    add_library_options(command, options.module_path, options.hostlib_path);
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

struct LeadingOption {
    const char* name;
    bool flag;
    const char* description;
};

constexpr LeadingOption leading_options[] = {
    {"--port", false, "serial device to talk on"},
    {"--framing", false, "data bits, parity and stop bits of the --port line (8E1, 8N1)"},
    {"--break-ms", false, "how long the break of the link set-up holds the --port line low"},
    {"--baud", false, "configured rate of the port"},
    {"--timeout", false, "time-out of every reply, in milliseconds"},
    {"--retries", false, "attempts of each step"},
    {"--delay", false, "pause after each request, in milliseconds"},
    {"--trace", true, "show the packet trace"},
    {"--log", false, "append the packet trace to FILE"},
    {"--quiet", true, "nothing on standard output on success"},
    {"--json", true, "print one JSON document"},
    {"--module", false, "driver module to load"},
    {"--hostlib", false, "host library to load"},
};

}  // namespace

std::string commands_taking(const CLI::App& app, const std::string& name) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_option_no_throw(name) != nullptr) {
            names.push_back(command->get_name());
        }
    }
    std::string text;
    for (size_t index = 0; index < names.size(); ++index) {
        text += (index == 0 ? "" : index + 1 == names.size() ? " and " : ", ") + names[index];
    }
    return text;
}

void add_leading_options(CLI::App& app) {
    for (const LeadingOption& option : leading_options) {
        const std::string description =
            std::string(option.description) + " (" + commands_taking(app, option.name) + ")";
        if (option.flag) {
            app.add_flag(option.name, description);
        } else {
            app.add_option(option.name, description)->type_name("VALUE");
        }
    }
}

void apply_leading_options(const CLI::App& app, CLI::App& command) {
    for (const CLI::Option* leading : app.get_options()) {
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
        own->add_result(leading->results());
        own->run_callback();
    }
}

std::string exit_code_footer() {
    std::string text = "Exit codes:\n  0  success";
    int last = ExitSuccess;
    for (const ErrorKindInfo& entry : error_kind_table) {
        if (static_cast<int>(entry.code) == last) {
            continue;
        }
        last = entry.code;
        text += "\n  " + std::to_string(static_cast<int>(entry.code)) + "  " + std::string(entry.meaning);
    }
    return text;
}

}  // namespace kvhost
