// kvhost: a command-line host for the driver module. It loads the module
// and the host library at run time, as an HMI host does, and drives the
// controller through the module's exports only.
#include <cstdio>

#include "cli_options.h"
#include "commands.h"
#include "exit_codes.h"

namespace kvhost {

int run_command_line(int argc, const char* const* argv) {
    CLI::App app{
        "kvhost: read, write and force the devices of a KV-1000 series controller through the "
        "driver module (default port: the host library's built-in simulator)",
        "kvhost"};
    app.footer(exit_code_footer());
    app.require_subcommand(1);

    ReadArgs read_args;
    WriteArgs write_args;
    ForceArgs force_args;
    DumpArgs dump_args;
    RestoreArgs restore_args;
    ShellArgs shell_args;
    LibraryArgs devices_args;
    LibraryArgs version_args;
    DemoArgs demo_args;
    CLI::App* read = add_read_command(app, read_args);
    CLI::App* write = add_write_command(app, write_args);
    CLI::App* force = add_force_command(app, force_args);
    CLI::App* dump = add_dump_command(app, dump_args);
    CLI::App* restore = add_restore_command(app, restore_args);
    CLI::App* shell = add_shell_command(app, shell_args);
    CLI::App* devices = add_devices_command(app, devices_args);
    CLI::App* version = add_version_command(app, version_args);
    CLI::App* demo = add_demo_command(app, demo_args);
    add_leading_options(app);

    try {
        app.parse(argc, argv);
        for (CLI::App* command : {read, write, force, dump, restore, shell, devices, version, demo}) {
            if (command->parsed()) {
                apply_leading_options(app, *command);
            }
        }
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? ExitSuccess : ExitUsage;
    }

    if (read->parsed()) {
        return run_read(read_args);
    }
    if (write->parsed()) {
        return run_write(write_args);
    }
    if (force->parsed()) {
        return run_force(force_args);
    }
    if (dump->parsed()) {
        return run_dump(dump_args);
    }
    if (restore->parsed()) {
        return run_restore(restore_args);
    }
    if (shell->parsed()) {
        return run_shell(shell_args);
    }
    if (devices->parsed()) {
        return run_devices(devices_args);
    }
    if (version->parsed()) {
        return run_version(version_args);
    }
    if (demo->parsed()) {
        return run_demo(demo_args);
    }
    return ExitUsage;
}

}  // namespace kvhost

int main(int argc, char** argv) {
    return kvhost::run_command_line(argc, argv);
}
