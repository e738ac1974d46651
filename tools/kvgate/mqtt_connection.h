// One broker connection, as every MQTT front of the gateway uses it: the
// credentials, TLS, the will registered before each CONNECT, reconnection
// with back-off, the client library's log, and a clean stop that sees its
// last message taken by the broker. What travels over it is the user's
// (an MqttSession): the plain topics, or a Sparkplug B edge node.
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

struct MqttMessage {
    std::string topic;
    std::string payload;
    int qos = 1;
    bool retain = false;
};

// What runs over a connection. Every call comes on the connection's own
// thread.
class MqttSession {
  public:
    virtual ~MqttSession() = default;
    // The will of the next CONNECT.
    virtual MqttMessage will() = 0;
    // The broker answered that CONNECT (taken or refused): its will was seen.
    virtual void connect_answered() {}
    virtual void connected() = 0;
    virtual void disconnected() = 0;
    virtual void message(const std::string& topic, const std::string& payload, bool retained) = 0;
};

class MqttConnection {
  public:
    // `section` is the configuration's table ("mqtt"), `name` starts the
    // log lines ("MQTT").
    MqttConnection(const MqttConfig& config, std::string section, std::string name, MqttSession& session);
    ~MqttConnection();
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    // Everything that needs no network: the credentials, the client and its
    // TLS settings; false with a reason.
    bool prepare(std::string& error);
    // Prepares if not done yet, then starts the thread that connects.
    bool start(std::string& error);
    // Publishes `last` (when connected), waits at most `limit` for the
    // broker to take all of it, disconnects and ends the thread.
    void stop(const std::vector<MqttMessage>& last, std::chrono::milliseconds limit);

    bool connected() const { return connected_.load(); }
    void publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    void subscribe(const std::string& topic, int qos);
    // Ends the session (after what was published, without the will) and
    // connects again at once.
    void reconnect();

  private:
    static void on_connect(mosquitto* client, void* self, int rc);
    static void on_message(mosquitto* client, void* self, const mosquitto_message* message);
    static void on_publish(mosquitto* client, void* self, int mid);
    static void on_log(mosquitto* client, void* self, int level, const char* text);

    void run();
    // Runs the client's loop until the connection ends, a reconnection is
    // asked or the stop; true when the stop ended it.
    bool serve();
    void finish();
    void close_session();
    // Waits `seconds` unless the stop comes first; false on the stop.
    bool pause(uint32_t seconds);
    std::string where() const;

    const MqttConfig& config_;
    std::string section_;
    std::string name_;
    MqttSession& session_;
    mosquitto* client_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<MqttMessage> last_;
    std::chrono::milliseconds last_limit_{0};
    // The stop's last messages that the broker has not taken yet.
    std::set<int> unacknowledged_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> reconnect_{false};
};

}  // namespace kvgate
