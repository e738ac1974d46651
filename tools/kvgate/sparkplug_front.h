// The Sparkplug B front: the edge node over its own broker connection,
// fed by the value store, writing through the write queue as the other
// fronts do.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "gateway_figures.h"
#include "mqtt_connection.h"
#include "sparkplug_node.h"
#include "tag_map.h"
#include "update_sink.h"
#include "value_store.h"
#include "write_queue.h"

namespace kvgate {

class SparkplugFront : public UpdateSink,
                       private MqttSession,
                       private SparkplugLink,
                       private SparkplugWrites {
  public:
    SparkplugFront(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                   GatewayFigures& figures);
    ~SparkplugFront() override;
    SparkplugFront(const SparkplugFront&) = delete;
    SparkplugFront& operator=(const SparkplugFront&) = delete;

    // Everything that needs no network (the credentials, TLS); false with a reason.
    bool prepare(std::string& error);
    bool start(std::string& error);
    // NDEATH, waited for, then the disconnect.
    void stop();

    void tag_changed(size_t tag) override;

    // A reload that changed neither the node nor the tags: the same tags'
    // values from now on in `store`, writes to `writes`; `owner` keeps them
    // alive while the front uses them.
    void switch_store(ValueStore& store, WriteQueue& writes, std::shared_ptr<const void> owner);

  private:
    // MqttSession
    MqttMessage will() override;
    void connect_answered() override;
    void connected() override;
    void disconnected() override;
    void message(const std::string& topic, const std::string& payload, bool retained) override;
    // SparkplugLink
    void publish(const std::string& topic, const std::string& payload, int qos, bool retain) override;
    void subscribe(const std::string& topic, int qos) override;
    void reconnect() override;
    // SparkplugWrites
    bool write(size_t tag, std::vector<uint16_t> registers) override;

    void run();
    // The store's readings of `tags` into the node.
    void update(const std::vector<size_t>& tags);

    GatewayFigures& figures_;
    std::mutex parts_mutex_;
    ValueStore* store_;
    WriteQueue* writes_;
    std::shared_ptr<const void> owner_;
    SparkplugNode node_;
    MqttConnection connection_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<bool> dirty_;
    bool stopping_ = false;
};

}  // namespace kvgate
