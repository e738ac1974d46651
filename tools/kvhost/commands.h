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
    bool csv = false;
    std::string tags_path;  // --tags FILE: read the file's tags instead of ADDRESS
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

struct DumpArgs {
    std::string address;
    uint32_t count = 0;
    bool contact = false;
    ConnectionOptions connection;
};

struct RestoreArgs {
    std::string path;
    bool dry_run = false;
    bool json = false;
    ConnectionOptions connection;
};

struct ShellArgs {
    ConnectionOptions connection;
    std::string history_path;  // empty: ~/.kvhost_history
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
CLI::App* add_dump_command(CLI::App& app, DumpArgs& args);
CLI::App* add_restore_command(CLI::App& app, RestoreArgs& args);
CLI::App* add_shell_command(CLI::App& app, ShellArgs& args);

int run_read(const ReadArgs& args);
int run_write(const WriteArgs& args);
int run_force(const ForceArgs& args);
int run_devices(const LibraryArgs& args);
int run_version(const LibraryArgs& args);
int run_demo(const DemoArgs& args);
int run_read_tags(const ReadArgs& args);
int run_dump(const DumpArgs& args);
int run_restore(const RestoreArgs& args);
int run_shell(const ShellArgs& args);

// One whole kvhost command line (argv[0] is the program's name): parses it
// and runs its command. The shell runs each of its lines through it.
int run_command_line(int argc, const char* const* argv);

// Sets by the first Ctrl-C; --watch stops at the next poll.
bool stop_requested();
void install_stop_handler();
void clear_stop_request();

// Waits `seconds` in short slices, so Ctrl-C ends the wait at once.
void wait_or_stop(double seconds);

}  // namespace kvhost
