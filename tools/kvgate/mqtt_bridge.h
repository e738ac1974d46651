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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "gateway_figures.h"
#include "mqtt_connection.h"
#include "tag_map.h"
#include "update_sink.h"
#include "value_store.h"
#include "write_queue.h"

namespace kvgate {

class MqttBridge : public UpdateSink, private MqttSession {
  public:
    MqttBridge(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
               GatewayFigures& figures);
    ~MqttBridge() override;
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Everything that needs no network (the credentials, TLS); false with a reason.
    bool prepare(std::string& error);
    bool start(std::string& error);
    // Republishes every value as stale, publishes "offline", disconnects
    // and ends its threads.
    void stop();

    // A reload that keeps the broker connection: the tags of the new
    // configuration, their values in `store`, writes to `writes`; `owner`
    // keeps them alive while the bridge uses them. kept[tag] is the tag's
    // index before (-1: a new tag, published once it has been read); the
    // retained topics of the `removed` tags are cleared.
    void replace(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                 std::shared_ptr<const void> owner, const std::vector<int>& kept,
                 const std::vector<std::string>& removed);

    void tag_changed(size_t tag) override;

  private:
    MqttMessage will() override;
    void connected() override;
    void disconnected() override;
    void message(const std::string& topic, const std::string& payload, bool retained) override;

    // The tags the bridge serves, as one configuration has them.
    struct Tags {
        const std::vector<TagConfig>* tags = nullptr;
        const TagMap* map = nullptr;
        ValueStore* store = nullptr;
        WriteQueue* writes = nullptr;
        std::shared_ptr<const void> owner;
    };
    Tags tags() const;

    void publish_loop();
    // The tag's retained payload; `stopping`: marked stale, as the gateway goes.
    std::string tag_payload(const Tags& current, size_t tag, bool stopping) const;
    void publish_tag(size_t tag);
    void publish_result(const std::string& name, const WriteOutcome& outcome);
    std::string topic(const std::string& tail) const;

    const MqttConfig mqtt_;  // its own: a reload that keeps it frees the file it came from
    mutable std::mutex tags_mutex_;
    Tags tags_;
    GatewayFigures& figures_;
    MqttConnection connection_;
    std::thread publisher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<bool> dirty_;
    bool stopping_ = false;
};

}  // namespace kvgate
