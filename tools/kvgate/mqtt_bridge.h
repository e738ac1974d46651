// The MQTT side: every tag's value, retained, on PREFIX/TAG when it
// changes and every republish_s; writes from PREFIX/TAG/set with their
// outcome on PREFIX/TAG/result; PREFIX/status "online", with a last will
// of "offline". It sees the line only through the value store (an
// UpdateSink) and the write queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "gateway_figures.h"
#include "tag_map.h"
#include "update_sink.h"
#include "value_store.h"
#include "write_queue.h"

struct mosquitto;
struct mosquitto_message;

namespace kvgate {

struct MqttCredentials {
    std::string username;
    std::string password;
};

// From mqtt.credentials_file ("username=..." and "password=..." lines) or
// else KVGATE_MQTT_USERNAME / KVGATE_MQTT_PASSWORD; false with a reason
// (which never holds the secret). `warn_permissions`: warn when other
// users may read the file.
bool load_credentials(const MqttConfig& config, MqttCredentials& credentials, std::string& error,
                      bool warn_permissions = true);

class MqttBridge : public UpdateSink {
  public:
    MqttBridge(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
               GatewayFigures& figures);
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Everything that needs no network: the credentials, the client and
    // its TLS settings; false with a reason.
    bool prepare(std::string& error);
    // Connects (in the background, retrying) and starts publishing.
    bool start(std::string& error);
    // Republishes every value as stale, publishes "offline", disconnects
    // and ends its threads.
    void stop();

    void tag_changed(size_t tag) override;

  private:
    static void on_connect(mosquitto* client, void* self, int rc);
    static void on_disconnect(mosquitto* client, void* self, int rc);
    static void on_message(mosquitto* client, void* self, const mosquitto_message* message);
    static void on_publish(mosquitto* client, void* self, int mid);
    static void on_log(mosquitto* client, void* self, int level, const char* text);

    void connected(int rc);
    void disconnected(int rc);
    void message(const std::string& topic, const std::string& payload, bool retained);
    void publish_loop();
    void retry_first_connect(std::chrono::steady_clock::time_point& next_try, uint32_t& delay_s);
    // The tag's retained payload; `stopping`: marked stale, as the gateway goes.
    std::string tag_payload(size_t tag, bool stopping) const;
    void publish_tag(size_t tag);
    void publish_result(size_t tag, const WriteOutcome& outcome);
    std::string topic(const std::string& tail) const;

    const Config& config_;
    const TagMap& map_;
    ValueStore& store_;
    WriteQueue& writes_;
    GatewayFigures& figures_;
    mosquitto* client_ = nullptr;
    std::thread publisher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<bool> dirty_;
    bool stopping_ = false;
    std::atomic<bool> connected_{false};
    bool loop_running_ = false;
    // The first connection failed at once: the client's own loop does not
    // retry that one, so the publisher does, with the same back-off.
    bool first_connect_pending_ = false;
    // The stop's last messages that the broker has not taken yet.
    std::set<int> unacknowledged_;
};

}  // namespace kvgate
