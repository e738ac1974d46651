// kvgate: the controller's devices on the network, over Modbus TCP and
// MQTT, through the driver module on one serial line.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>

#include "check_report.h"
#include "config.h"
#include "line_thread.h"
#include "log.h"
#include "modbus_server.h"
#include "mqtt_bridge.h"
#include "sparkplug_front.h"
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? ExitSuccess : ExitBadConfig;
    }

    const kvgate::ConfigResult loaded = kvgate::load_config(config_path);
    if (!loaded.config) {
        std::fprintf(stderr, "kvgate: %s\n", loaded.error.text().c_str());
        return ExitBadConfig;
    }
    const kvgate::Config& config = *loaded.config;
    kvgate::set_log_level(config.log_level);
    if (!level_name.empty()) {
        const std::optional<kvgate::LogLevel> level = kvgate::log_level_from_name(level_name);
        if (!level) {
            std::fprintf(stderr, "kvgate: --log-level must be error, warning, info or debug\n");
            return ExitBadConfig;
        }
        kvgate::set_log_level(*level);
    }
    kvgate::TagMap map;
    kvgate::TagMapError map_error;
    map.build(config.tags, map_error);  // the loader has checked it already
    for (const std::string& warning : config.warnings) {
        kvgate::log_warning(warning);
    }
    // What the file names outside itself; a problem there means the
    // gateway could not start, so --check says so too.
    if (const std::optional<kvgate::ConfigError> problem = kvgate::check_surroundings(config)) {
        std::fprintf(stderr, "kvgate: %s\n", problem->text().c_str());
        return ExitFailure;
    }
    if (check) {
        std::fputs(kvgate::check_report(config, map).c_str(), stdout);
        return ExitSuccess;
    }

    // Signals go to the main thread alone, which waits for them; every
    // thread started from here on inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // SIGHUP asks a service to read its configuration again. Until kvgate
    // can, it is said and ignored: it never stops the gateway or its line.
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const std::vector<uint32_t> intervals = kvgate::poll_intervals(config);
    kvgate::ValueStore store(map, intervals);
    kvgate::WriteQueue writes;
    kvgate::GatewayFigures figures;
    kvgate::LineThread line(config, map, store, writes, figures);
    // A write's outcome is due within the line's own limits: every try of
    // every bracket step, with room for the writes queued before it. One
    // that has not reached the line by then is dropped and answered 0x04.
    const uint32_t write_wait_ms = 4 * kvgate::request_limit_ms(config.line) + 2000;
    kvgate::ModbusAnswerer answerer(config.modbus, map, config.tags, store, figures,
                                    kvgate::queue_and_wait(writes, write_wait_ms));
    std::unique_ptr<kvgate::ModbusServer> modbus;
    std::unique_ptr<kvgate::MqttBridge> mqtt;
    std::string error;
    // Everything that can fail goes before the serial line is opened, so
    // that a gateway that cannot start never touches the line.
    if (!config.modbus.enabled) {
        kvgate::log_info(
            "no Modbus: modbus.enabled = false, or no [modbus] table and no tag with a register");
    } else {
        modbus = std::make_unique<kvgate::ModbusServer>(config.modbus, answerer, figures);
        if (!modbus->listen(error)) {
            kvgate::log_error("cannot start: " + error);
            return ExitFailure;
        }
    }
    kvgate::UpdateFanOut publishers;
    if (config.mqtt.enabled) {
        mqtt = std::make_unique<kvgate::MqttBridge>(config, map, store, writes, figures);
        publishers.add(mqtt.get());
        if (!mqtt->prepare(error)) {
            kvgate::log_error("cannot start: " + error);
            return ExitFailure;
        }
    }
    std::unique_ptr<kvgate::SparkplugFront> sparkplug;
    if (config.sparkplug.enabled) {
        sparkplug = std::make_unique<kvgate::SparkplugFront>(config, map, store, writes, figures);
        publishers.add(sparkplug.get());
        if (!sparkplug->prepare(error)) {
            kvgate::log_error("cannot start: " + error);
            return ExitFailure;
        }
    }
    if (!line.open(error)) {
        kvgate::log_error("cannot start: " + error);
        return ExitFailure;
    }
    kvgate::log_info("line " + config.line.port + " open at " + std::to_string(config.line.baud) + " baud, " +
                     std::to_string(config.tags.size()) + " tag(s)");
    if (!publishers.empty()) store.set_sink(&publishers);
    if ((mqtt && !mqtt->start(error)) || (sparkplug && !sparkplug->start(error))) {
        kvgate::log_error("cannot start: " + error);
        return ExitFailure;
    }
    line.start();
    if (modbus) modbus->start();

    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) == 0 && signal_number == SIGHUP) {
        kvgate::log_warning(
            "SIGHUP: this kvgate cannot read its configuration again while it runs; "
            "it goes on with the configuration it started with");
    }
    kvgate::log_info(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    // The line first: writes that have not reached it are answered "the
    // gateway is stopping" at once, the one on it finishes, within one
    // request's time-outs. The Modbus clients' threads then have their
    // answers and end; MQTT goes last, so that no write's outcome comes
    // after it has said "offline" or Sparkplug NDEATH.
    line.stop();
    if (modbus) modbus->stop();
    store.set_sink(nullptr);
    if (mqtt) mqtt->stop();
    if (sparkplug) sparkplug->stop();
    kvgate::log_info("stopped; the port is closed");
    return ExitSuccess;
}
