#include "cli_options.h"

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
    add_library_options(command, options.module_path, options.hostlib_path);
}

void add_library_options(CLI::App& command, std::string& module_path, std::string& hostlib_path) {
    command.add_option("--module", module_path,
                       "Driver module to load; default: ../lib beside kvhost, then the loader's search path");
    command.add_option("--hostlib", hostlib_path,
                       "Host library to load; default: ../lib beside kvhost, then the loader's search path");
}

std::string exit_code_footer() {
    std::string text = "Exit codes:";
    for (const ExitCodeInfo& entry : exit_code_table) {
        text += "\n  " + std::to_string(static_cast<int>(entry.code)) + "  " + std::string(entry.meaning);
    }
    return text;
}

}  // namespace kvhost
