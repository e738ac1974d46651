// kvgate: the controller's devices on the network, over Modbus TCP, MQTT
// and Sparkplug B, through the driver module on one serial line.
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "check_report.h"
#include "config.h"
#include "gateway.h"
#include "gateway_view.h"
#include "log.h"
#include "surroundings.h"

namespace {

enum ExitCode : int {
    ExitSuccess = 0,
    ExitFailure = 1,    // could not start: a port, a listening address, the broker settings
    ExitBadConfig = 2,  // bad command line or configuration file
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kvgate: a KV-1000's devices over Modbus TCP, MQTT and Sparkplug B"};
    std::string config_path;
    bool check = false;
    std::string level_name;
    app.add_option("--config", config_path, "the configuration file (TOML)")->required();
    app.add_flag("--check", check, "check the file, print the register map and the poll plan, and exit");
    app.add_option("--log-level", level_name, "error, warning, info or debug (overrides log_level)");
    app.set_version_flag("--version", std::string("kvgate ") + kvgate::gateway_version);
    app.footer(
        "Signals: SIGTERM and SIGINT stop the gateway cleanly; SIGHUP reads the file again (a file that "
        "--check refuses changes nothing). Under systemd (kvgate@.service) it tells the service manager "
        "READY=1, STATUS=, RELOADING=1, STOPPING=1 and pings the watchdog while the line makes progress.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? ExitSuccess : ExitBadConfig;
    }

    kvgate::ConfigResult loaded = kvgate::load_config(config_path);
    if (!loaded.config) {
        std::fprintf(stderr, "kvgate: %s\n", loaded.error.text().c_str());
        return ExitBadConfig;
    }
    kvgate::set_log_level(loaded.config->log_level);
    std::optional<kvgate::LogLevel> level;
    if (!level_name.empty()) {
        level = kvgate::log_level_from_name(level_name);
        if (!level) {
            std::fprintf(stderr, "kvgate: --log-level must be error, warning, info or debug\n");
            return ExitBadConfig;
        }
        kvgate::set_log_level(*level);
    }
    for (const std::string& warning : loaded.config->warnings) {
        kvgate::log_warning(warning);
    }
    // What the file names outside itself; a problem there means the
    // gateway could not start, so --check says so too.
    if (const std::optional<kvgate::ConfigError> problem = kvgate::check_surroundings(*loaded.config)) {
        std::fprintf(stderr, "kvgate: %s\n", problem->text().c_str());
        return ExitFailure;
    }
    if (check) {
        kvgate::TagMap map;
        kvgate::TagMapError map_error;
        map.build(loaded.config->tags, map_error);  // the loader has checked it already
        std::fputs(kvgate::check_report(*loaded.config, map).c_str(), stdout);
        return ExitSuccess;
    }

    // Signals go to the main thread alone, which waits for them; every
    // thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    kvgate::Gateway gateway(std::move(*loaded.config), level);
    if (!gateway.start()) {
        return ExitFailure;
    }
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) == 0 && signal_number == SIGHUP) {
        if (gateway.reload() == kvgate::ReloadResult::StartAgain) {
            // A clean stop (MQTT "offline", the port's settings put back),
            // then the same command line in this process: the service
            // manager keeps its main process and hears READY=1 again.
            gateway.stop(true);
            kvgate::log_info("starting again with the new line settings");
            close_range(3, ~0U, 0);
            execv("/proc/self/exe", argv);
            kvgate::log_error(std::string("cannot start again: ") + std::strerror(errno));
            return ExitFailure;
        }
    }
    kvgate::log_info(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    gateway.stop();
    kvgate::log_info("stopped; the port is closed");
    return ExitSuccess;
}
