// kvhost version: the driver module's version text and kvhost's own, and
// where both libraries were loaded from.
#include <cstdio>

#include "cli_options.h"
#include "command_output.h"
#include "commands.h"

#ifndef KVHOST_VERSION
#define KVHOST_VERSION "unknown"
#endif

namespace kvhost {

CLI::App* add_version_command(CLI::App& app, LibraryArgs& args) {
    return add_library_command(app, "version", "Show the driver module's version and kvhost's",
                               "Print the versions as JSON", args);
}

int run_version(const LibraryArgs& args) {
    CommandOutput output("version", args.json);
    DriverApi driver;
    Failure failure;
    std::string host_path;
    if (!load_driver_only(args.module_path, args.hostlib_path, driver, failure, &host_path)) {
        return output.fail(failure.exit_code, failure.message);
    }
    // The driver writes at most 20 bytes; the rest stays zero, so the text
    // ends inside the buffer whatever the module does.
    char text[64] = {};
    driver.get_DLL_version(text);
    text[sizeof text - 1] = '\0';
    if (args.json) {
        return output.emit({{"command", "version"},
                            {"driver_version", text},
                            {"module", driver.path},
                            {"host_library", host_path},
                            {"kvhost_version", KVHOST_VERSION}},
                           ExitSuccess);
    }
    std::printf("driver  %s  (%s)\nhost library  (%s)\nkvhost  %s\n", text, driver.path.c_str(),
                host_path.empty() ? "not loaded" : host_path.c_str(), KVHOST_VERSION);
    return ExitSuccess;
}

}  // namespace kvhost
