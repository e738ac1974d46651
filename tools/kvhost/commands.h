// The commands of kvhost. Each registers its arguments with the parser and
// runs once they are parsed, returning kvhost's exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "session.h"

namespace kvhost {

struct ReadArgs {
    std::string address;
    uint32_t count = 0;  // 0: not given
    std::string format = "unsigned";
    bool contact = false;
    double watch_seconds = 0;
    uint32_t polls = 0;
    bool json = false;
    ConnectionOptions connection;
};

struct WriteArgs {
    std::string address;
    std::vector<std::string> values;
    std::string format = "unsigned";
    bool json = false;
    ConnectionOptions connection;
};

struct ForceArgs {
    std::string address;
    std::string state;
    bool json = false;
    ConnectionOptions connection;
};

struct LibraryArgs {
    std::string module_path;
    std::string hostlib_path;
    bool json = false;
};

// A command that only loads the driver module (no port): its --json flag,
// the library options and the exit-code footer.
CLI::App* add_library_command(CLI::App& app, const char* name, const char* description, const char* json_help,
                              LibraryArgs& args);

struct DemoArgs {
    bool json = false;
    ConnectionOptions connection;
};

CLI::App* add_read_command(CLI::App& app, ReadArgs& args);
CLI::App* add_write_command(CLI::App& app, WriteArgs& args);
CLI::App* add_force_command(CLI::App& app, ForceArgs& args);
CLI::App* add_devices_command(CLI::App& app, LibraryArgs& args);
CLI::App* add_version_command(CLI::App& app, LibraryArgs& args);
CLI::App* add_demo_command(CLI::App& app, DemoArgs& args);

int run_read(const ReadArgs& args);
int run_write(const WriteArgs& args);
int run_force(const ForceArgs& args);
int run_devices(const LibraryArgs& args);
int run_version(const LibraryArgs& args);
int run_demo(const DemoArgs& args);

// Sets by the first Ctrl-C; --watch stops at the next poll.
bool stop_requested();
void install_stop_handler();

}  // namespace kvhost
