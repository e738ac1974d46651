// The running gateway: the line thread and every front over one
// configuration (a Generation), started and stopped in order, and a
// reload that hands the parts that did not change over to the next
// configuration: the open line, the Modbus clients' connections, the MQTT
// and Sparkplug sessions, the page server.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gateway_figures.h"
#include "generation.h"
#include "update_sink.h"

namespace kvgate {

class LineThread;
class ModbusServer;
class ModbusAnswerer;
class MqttBridge;
class SparkplugFront;
class HttpFront;
class ServiceNotifier;

enum class ReloadResult : uint8_t {
    Done,        // the new file is in force
    Refused,     // the file is bad: logged, nothing changed
    StartAgain,  // the file is good and changes the line: the process must start again
};

class Gateway {
  public:
    // `level`: the log level of the command line, which outranks the file's.
    Gateway(Config config, std::optional<LogLevel> level);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Opens the line and starts every front, then tells the service
    // manager READY=1; false, with the reason logged, when it cannot.
    bool start();
    // Reads the file again (SIGHUP). A file that --check refuses is logged
    // with its file:line and changes nothing. A good one takes effect over
    // the open line and the fronts' connections, restarting only the fronts
    // whose own settings changed; one that changes the line's settings asks
    // for the process to start again (the driver opens one line per process).
    ReloadResult reload();
    // Stops everything, the line last but the Modbus clients; tells the
    // manager STOPPING=1 unless the process is to start again.
    void stop(bool to_start_again = false);

  private:
    std::shared_ptr<Generation> current() const;
    std::shared_ptr<ModbusAnswerer> answerer_for(const std::shared_ptr<Generation>& generation);
    bool start_modbus(const std::shared_ptr<Generation>& generation, std::string& error);
    bool prepare_mqtt(const std::shared_ptr<Generation>& generation, std::string& error);
    bool prepare_sparkplug(const std::shared_ptr<Generation>& generation, std::string& error);
    bool start_http(const std::shared_ptr<Generation>& generation, std::string& error);
    void show(const std::shared_ptr<Generation>& generation);
    void connect_publishers(Generation& generation);
    // Every front over `next`, restarting those whose settings changed.
    void switch_fronts(const std::shared_ptr<Generation>& next, const ReloadPlan& plan);

    std::optional<LogLevel> level_;
    mutable std::mutex current_mutex_;
    std::shared_ptr<Generation> current_;
    GatewayFigures figures_;
    uint64_t started_ms_ = 0;
    int64_t started_unix_ms_ = 0;
    std::unique_ptr<LineThread> line_;
    std::shared_ptr<ModbusServer> modbus_;
    std::unique_ptr<MqttBridge> mqtt_;
    std::unique_ptr<SparkplugFront> sparkplug_;
    std::shared_ptr<Generation> sparkplug_born_;  // the tags the node was born with
    std::unique_ptr<HttpFront> http_;
    std::unique_ptr<UpdateFanOut> publishers_;
    std::unique_ptr<ServiceNotifier> notifier_;
    bool stopped_ = false;
};

}  // namespace kvgate
