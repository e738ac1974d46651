// kvhost version: the driver module's version text and kvhost's own, and
// where both libraries were loaded from.
#include "tools/kvhost/version.h"

#include <cstdio>

#include "tools/kvhost/commands/commands.h"
#include "tools/kvhost/commands/library_command.h"

namespace kvhost {

namespace {

class VersionCommand : public LibraryCommand {
  public:
    std::string_view name() const override { return "version"; }
    std::string_view summary() const override { return "Show the driver module's version and kvhost's"; }
    std::string_view json_help() const override { return "Print the versions as JSON"; }
    int run(CommandOutput& output) override;
};

int VersionCommand::run(CommandOutput& output) {
    DriverApi driver;
    Failure failure;
    std::string host_path;
    if (!load_driver_only(module_path(), hostlib_path(), driver, failure, &host_path)) {
        return output.fail(failure);
    }
    // The driver writes at most 20 bytes; the rest stays zero, so the text
    // ends inside the buffer whatever the module does.
    char text[64] = {};
    driver.get_DLL_version(text);
    text[sizeof text - 1] = '\0';
    if (output.json()) {
        return output.emit({{"command", "version"},
                            {"ok", true},
                            {"driver_version", text},
                            {"module", driver.path},
                            {"host_library", host_path},
                            {"kvhost_version", kvhost_version}},
                           ExitSuccess);
    }
    std::printf("driver  %s  (%s)\nhost library  (%s)\nkvhost  %s\n", text, driver.path.c_str(),
                host_path.empty() ? "not loaded" : host_path.c_str(), kvhost_version);
    return ExitSuccess;
}

}  // namespace

std::unique_ptr<Command> make_version_command() {
    return std::make_unique<VersionCommand>();
}

}  // namespace kvhost
