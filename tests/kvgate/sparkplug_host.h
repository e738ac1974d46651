// A Sparkplug B host application for the live tests, on libmosquitto and
// the payload classes protoc made from the schema. It follows one edge
// node as a SCADA host does (births, data by alias, deaths, seq and bdSeq)
// and writes down every message that breaks a rule, so that a test checks
// the whole stream, not only the messages it waits for. As primary host it
// publishes its STATE; it sends NCMD and DCMD.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sparkplug_b.pb.h"

struct mosquitto;
struct mosquitto_message;

namespace kvgate_live {

namespace spb = org::eclipse::tahu::protobuf;

struct SparkplugMessage {
    std::string topic;
    std::string type;  // NBIRTH, DDATA, ...
    spb::Payload payload;
    int qos = 0;
    bool retained = false;
    size_t bytes = 0;
    std::chrono::steady_clock::time_point arrived;
};

// A metric as the host knows it from the births and the data since.
struct HostMetric {
    std::string name;
    uint64_t alias = 0;
    uint32_t datatype = 0;
    bool is_null = false;
    spb::Payload_Metric last;                       // the last value message
    std::map<std::string, std::string> properties;  // text of each property
};

class SparkplugHost {
  public:
    SparkplugHost(std::string group, std::string node, std::string device);
    ~SparkplugHost();

    // Connects to 127.0.0.1:port. With `host_id`, as that primary host:
    // STATE online now, offline as its will.
    bool connect(uint16_t port, const std::string& host_id = "");
    void disconnect();
    // As primary host: STATE offline, then a clean disconnect.
    void go_offline();
    // The connection breaks without a word: the broker publishes the will
    // (STATE offline, as primary host), and the client reconnects.
    void drop_connection();

    bool node_command(const spb::Payload& payload);
    bool device_command(const spb::Payload& payload);
    bool publish_raw(const std::string& topic, const std::string& payload);

    // Waits until `done` holds for the messages so far (at most `limit`).
    bool wait(const std::function<bool(const std::vector<SparkplugMessage>&)>& done,
              std::chrono::milliseconds limit);
    // Waits for `count` more messages of `type` after the first `from`.
    bool wait_for(const std::string& type, size_t from, std::chrono::milliseconds limit, size_t count = 1);
    size_t count(const std::string& type) const;
    size_t size() const;
    std::vector<SparkplugMessage> messages() const;
    std::optional<SparkplugMessage> last(const std::string& type) const;

    // The rules broken so far, one line each.
    std::vector<std::string> violations() const;
    bool node_online() const;
    bool device_online() const;
    uint64_t birth_bdseq() const;
    // The device metric named `name` as the host sees it.
    std::optional<HostMetric> metric(const std::string& name) const;
    std::optional<HostMetric> node_metric(const std::string& name) const;
    const std::map<std::string, HostMetric> device_metrics() const;

  private:
    void publish_state(bool online);
    static void on_connect(mosquitto* client, void* self, int rc);
    static void on_subscribe(mosquitto* client, void* self, int mid, int count, const int* granted);
    static void on_message(mosquitto* client, void* self, const mosquitto_message* message);
    void take(SparkplugMessage message);
    void violation(const std::string& text);
    void check_seq(const SparkplugMessage& message);
    void apply_data(const SparkplugMessage& message, std::map<std::string, HostMetric>& metrics,
                    const std::map<uint64_t, std::string>& aliases);
    std::string topic(const char* type, bool device) const;

    std::string group_;
    std::string node_;
    std::string device_;
    std::string host_id_;
    int64_t state_timestamp_ = 0;
    mosquitto* client_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SparkplugMessage> messages_;
    std::vector<std::string> violations_;
    bool ever_connected_ = false;
    bool subscribed_ = false;
    // Back after a connection of its own was lost: what it missed makes the
    // stream a host has no sense of until the next NBIRTH, which it asks for.
    bool awaiting_birth_ = false;
    bool node_online_ = false;
    bool device_online_ = false;
    std::optional<uint64_t> bdseq_;
    std::optional<uint64_t> seq_;  // of the last message of the session
    std::map<std::string, HostMetric> node_metrics_;
    std::map<uint64_t, std::string> node_aliases_;
    std::map<std::string, HostMetric> device_metrics_;
    std::map<uint64_t, std::string> device_aliases_;
};

// The metric's value as text, by its birth's datatype: "1234 65436 7" for
// an array, "3.1415927" for a float, "1"/"0" for a Boolean, "null".
std::string value_text(const HostMetric& metric);

}  // namespace kvgate_live
