#include "mqtt_bridge.h"

#include <chrono>

#include "line_thread.h"
#include "log.h"
#include "tag_text.h"

namespace kvgate {

namespace {

// A set payload longer than this is no value of any tag.
constexpr size_t max_set_payload = 16384;

int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

MqttBridge::MqttBridge(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                       GatewayFigures& figures)
    : config_(config),
      map_(map),
      store_(store),
      writes_(writes),
      figures_(figures),
      connection_(config.mqtt, "mqtt", "MQTT", *this),
      dirty_(map.size(), true) {}

MqttBridge::~MqttBridge() {
    stop();
}

std::string MqttBridge::topic(const std::string& tail) const {
    return config_.mqtt.prefix + "/" + tail;
}

bool MqttBridge::prepare(std::string& error) {
    return connection_.prepare(error);
}

bool MqttBridge::start(std::string& error) {
    if (!connection_.start(error)) {
        return false;
    }
    publisher_ = std::thread([this] { publish_loop(); });
    return true;
}

void MqttBridge::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (publisher_.joinable()) {
        publisher_.join();
    }
    // A clean disconnect sends no will: "offline" is said, and waited for.
    // The retained values outlive the gateway, so each says first that it
    // is no longer live.
    std::vector<MqttMessage> last;
    for (size_t tag = 0; tag < config_.tags.size(); ++tag) {
        last.push_back(MqttMessage{topic(config_.tags[tag].name), tag_payload(tag, true), 1, true});
    }
    last.push_back(MqttMessage{topic("status"), "offline", 1, true});
    connection_.stop(last, std::chrono::seconds(2));
}

void MqttBridge::tag_changed(size_t tag) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_[tag] = true;
    }
    wake_.notify_all();
}

MqttMessage MqttBridge::will() {
    return MqttMessage{topic("status"), "offline", 1, true};
}

void MqttBridge::connected() {
    connection_.publish(topic("status"), "online", 1, true);
    connection_.subscribe(topic("+/set"), 1);
    {
        // Republish everything: the broker may be new, or have lost its store.
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_.assign(dirty_.size(), true);
    }
    figures_.mqtt_connected.store(1);
    wake_.notify_all();
}

void MqttBridge::disconnected() {
    figures_.mqtt_connected.store(0);
}

void MqttBridge::message(const std::string& topic_name, const std::string& payload, bool retained) {
    if (payload.size() > max_set_payload) {
        return;
    }
    const std::string head = config_.mqtt.prefix + "/";
    const std::string tail = "/set";
    if (topic_name.size() <= head.size() + tail.size() || topic_name.compare(0, head.size(), head) != 0 ||
        topic_name.compare(topic_name.size() - tail.size(), tail.size(), tail) != 0) {
        return;
    }
    const std::string name = topic_name.substr(head.size(), topic_name.size() - head.size() - tail.size());
    size_t tag = 0;
    while (tag < config_.tags.size() && config_.tags[tag].name != name) ++tag;
    if (tag == config_.tags.size()) {
        return;  // not one of ours: no result topic is made up for it
    }
    if (!config_.tags[tag].writable) {
        publish_result(tag, WriteOutcome{false, "tag " + name + " is not writable"});
        return;
    }
    if (retained) {
        // A retained set comes again with every subscription: it would write
        // its old value over whatever was written since, at each restart.
        publish_result(tag, WriteOutcome{false,
                                         "a retained set is never carried out (it would be applied "
                                         "again at every connection); publish sets without retain, "
                                         "and clear this one with an empty retained message on " +
                                             topic_name});
        return;
    }
    const SetParse parsed = parse_set(config_.tags[tag], map_.layout(tag), payload);
    if (!parsed.ok) {
        publish_result(tag, WriteOutcome{false, parsed.error});
        return;
    }
    WriteRequest request;
    request.tag = tag;
    request.offset = 0;
    request.registers = parsed.registers;
    request.front = WriteFront::Mqtt;
    request.done = [this, tag](const WriteOutcome& outcome) { publish_result(tag, outcome); };
    switch (writes_.submit(std::move(request))) {
        case SubmitResult::Queued:
            break;
        case SubmitResult::Full:
            publish_result(tag, WriteOutcome{false, "too many MQTT sets waiting for the line"});
            break;
        case SubmitResult::Stopping:
            publish_result(tag, WriteOutcome{false, "the gateway is stopping"});
            break;
    }
}

void MqttBridge::publish_result(size_t tag, const WriteOutcome& outcome) {
    std::string payload;
    if (config_.mqtt.payload == PayloadStyle::Json) {
        payload =
            outcome.ok ? "{\"ok\":true}" : "{\"ok\":false,\"error\":" + json_text(outcome.message) + "}";
    } else {
        payload = outcome.ok ? "ok" : "error: " + outcome.message;
    }
    const std::string name = topic(config_.tags[tag].name + "/result");
    connection_.publish(name, payload, config_.mqtt.qos, false);
}

std::string MqttBridge::tag_payload(size_t tag, bool stopping) const {
    const uint64_t now = steady_ms();
    TagSnapshot snapshot = store_.snapshot(tag, now);
    snapshot.stale = snapshot.stale || stopping;
    const TagConfig& config = config_.tags[tag];
    if (config_.mqtt.payload == PayloadStyle::Json) {
        const int64_t read_unix =
            snapshot.read_ms == 0 ? 0 : unix_ms_now() - static_cast<int64_t>(now - snapshot.read_ms);
        return json_value(config, map_.layout(tag), snapshot, read_unix);
    }
    // Plain text carries no quality: a stale tag's topic says so in words.
    return snapshot.stale ? "stale" : plain_value(config, map_.layout(tag), snapshot.registers);
}

void MqttBridge::publish_tag(size_t tag) {
    connection_.publish(topic(config_.tags[tag].name), tag_payload(tag, false), config_.mqtt.qos, true);
}

void MqttBridge::publish_loop() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::seconds(config_.mqtt.republish_s);
    auto next_republish = Clock::now() + period;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (config_.mqtt.republish_s > 0 && Clock::now() >= next_republish) {
            dirty_.assign(dirty_.size(), true);
            next_republish = Clock::now() + period;
        }
        std::vector<size_t> due;
        if (connection_.connected()) {
            for (size_t tag = 0; tag < dirty_.size(); ++tag) {
                if (dirty_[tag]) {
                    dirty_[tag] = false;
                    due.push_back(tag);
                }
            }
        }
        if (!due.empty()) {
            lock.unlock();
            for (size_t tag : due) publish_tag(tag);
            lock.lock();
            continue;
        }
        const auto until = config_.mqtt.republish_s > 0
                               ? std::min(next_republish, Clock::now() + std::chrono::seconds(1))
                               : Clock::now() + std::chrono::seconds(1);
        wake_.wait_until(lock, until);
    }
}

}  // namespace kvgate
