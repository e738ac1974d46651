/*
 * Carries tag values from the value store to the MQTT broker and sets from the broker to the write
 * queue. A changed tag only raises its flag in dirty_; the publisher thread lowers the flag and
 * sends a fresh snapshot, so a burst of changes ends as one message with the newest value. Sets
 * arrive through message(), are parsed and queued, and the queue's outcome comes back through
 * publish_result(). tags_mutex_ covers the configuration in use and mutex_ covers dirty_ and
 * stopping_; the two are not held together, and nothing is published under either.
 */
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

// The four pointers start without an owner, so the caller keeps their targets alive until
// replace() swaps them or the bridge ends. connection_ gets *this before construction is complete,
// which works because it makes no session call until its thread runs.
MqttBridge::MqttBridge(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                       GatewayFigures& figures)
    : mqtt_(config.mqtt),
      tags_{&config.tags, &map, &store, &writes, nullptr},
      figures_(figures),
      connection_(mqtt_, "mqtt", "MQTT", *this),
      dirty_(map.size(), true) {}

// Returns a copy, including the shared owner. A caller that works on it while replace() runs keeps
// the old configuration alive until it is done.
MqttBridge::Tags MqttBridge::tags() const {
    std::lock_guard<std::mutex> lock(tags_mutex_);
    return tags_;
}

void MqttBridge::replace(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                         std::shared_ptr<const void> owner, const std::vector<int>& kept,
                         const std::vector<std::string>& removed) {
    {
        std::lock_guard<std::mutex> lock(tags_mutex_);
        tags_ = Tags{&config.tags, &map, &store, &writes, std::move(owner)};
    }
    {
        // A kept tag's change not yet published is still due; a new tag is
        // published once it has been read.
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<bool> dirty(map.size(), false);
        // kept maps new indexes to old ones. With old flags {false, false, true} and kept {2, -1},
        // new tag 0 takes over the raised flag of old tag 2 and new tag 1 stays false until
        // tag_changed() raises it.
        for (size_t tag = 0; tag < dirty.size() && tag < kept.size(); ++tag) {
            const int before = kept[tag];
            dirty[tag] = before >= 0 && static_cast<size_t>(before) < dirty_.size() &&
                         dirty_[static_cast<size_t>(before)];
        }
        dirty_ = std::move(dirty);
    }
    // An empty retained message clears the topic of a tag that is gone.
    for (const std::string& name : removed) {
        connection_.publish(topic(name), "", mqtt_.qos, true);
    }
    wake_.notify_all();
}

MqttBridge::~MqttBridge() {
    stop();
}

std::string MqttBridge::topic(const std::string& tail) const {
    return mqtt_.prefix + "/" + tail;
}

bool MqttBridge::prepare(std::string& error) {
    return connection_.prepare(error);
}

bool MqttBridge::start(std::string& error) {
    if (!connection_.start(error)) {
        return false;
    }
    // Started last, so a failed connection start leaves no publisher thread behind.
    publisher_ = std::thread([this] { publish_loop(); });
    return true;
}

void MqttBridge::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The publisher must be gone before the last messages are built; otherwise it could send a
    // live value after the stale one and leave that retained.
    if (publisher_.joinable()) {
        publisher_.join();
    }
    // A clean disconnect sends no will: "offline" is said, and waited for.
    // The retained values outlive the gateway, so each says first that it
    // is no longer live.
    std::vector<MqttMessage> last;
    const Tags current = tags();
    for (size_t tag = 0; tag < current.tags->size(); ++tag) {
        // QoS 1 whatever mqtt_.qos says: the connection waits only for messages that are
        // acknowledged, and QoS 0 has no acknowledgement.
        last.push_back(
            MqttMessage{topic((*current.tags)[tag].name), tag_payload(current, tag, true), 1, true});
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
    // Subscribed again at each connection, as a clean session starts without subscriptions. The +
    // stands for exactly one topic level.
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
    const std::string head = mqtt_.prefix + "/";
    const std::string tail = "/set";
    // The length test comes first so that prefix and suffix cannot overlap and the name cannot be
    // empty. With prefix "kv", head and tail take 3 + 4 characters: "kv/set" (6) and "kv//set" (7)
    // are dropped, and "kv/pump/set" (11) leaves the 4 characters "pump".
    if (topic_name.size() <= head.size() + tail.size() || topic_name.compare(0, head.size(), head) != 0 ||
        topic_name.compare(topic_name.size() - tail.size(), tail.size(), tail) != 0) {
        return;
    }
    const std::string name = topic_name.substr(head.size(), topic_name.size() - head.size() - tail.size());
    const Tags current = tags();
    const std::vector<TagConfig>& configured = *current.tags;
    size_t tag = 0;
    while (tag < configured.size() && configured[tag].name != name) ++tag;
    if (tag == configured.size()) {
        return;  // not one of ours: no result topic is made up for it
    }
    if (!configured[tag].writable) {
        publish_result(name, WriteOutcome{false, "tag " + name + " is not writable"});
        return;
    }
    if (retained) {
        // A retained set comes again with every subscription: it would write
        // its old value over whatever was written since, at each restart.
        publish_result(name, WriteOutcome{false,
                                          "a retained set is never carried out (it would be applied "
                                          "again at every connection); publish sets without retain, "
                                          "and clear this one with an empty retained message on " +
                                              topic_name});
        return;
    }
    const SetParse parsed = parse_set(configured[tag], current.map->layout(tag), payload);
    if (!parsed.ok) {
        publish_result(name, WriteOutcome{false, parsed.error});
        return;
    }
    WriteRequest request;
    request.tag = tag;
    request.offset = 0;
    request.registers = parsed.registers;
    request.front = WriteFront::Mqtt;
    // By name: a reload may give the index to another tag before the outcome.
    request.done = [this, name](const WriteOutcome& outcome) { publish_result(name, outcome); };
    switch (current.writes->submit(std::move(request))) {
        case SubmitResult::Queued:
            break;
        case SubmitResult::Full:
            publish_result(name, WriteOutcome{false, "too many MQTT sets waiting for the line"});
            break;
        case SubmitResult::Stopping:
            publish_result(name, WriteOutcome{false, "the gateway is stopping"});
            break;
    }
}

// Sent without retain: an outcome belongs to one set, and a later subscriber would take an old one
// for news.
void MqttBridge::publish_result(const std::string& tag_name, const WriteOutcome& outcome) {
    std::string payload;
    if (mqtt_.payload == PayloadStyle::Json) {
        payload =
            outcome.ok ? "{\"ok\":true}" : "{\"ok\":false,\"error\":" + json_text(outcome.message) + "}";
    } else {
        payload = outcome.ok ? "ok" : "error: " + outcome.message;
    }
    connection_.publish(topic(tag_name + "/result"), payload, mqtt_.qos, false);
}

std::string MqttBridge::tag_payload(const Tags& current, size_t tag, bool stopping) const {
    const uint64_t now = steady_ms();
    TagSnapshot snapshot = current.store->snapshot(tag, now);
    snapshot.stale = snapshot.stale || stopping;
    const TagConfig& config = (*current.tags)[tag];
    const TagLayout& layout = current.map->layout(tag);
    if (mqtt_.payload == PayloadStyle::Json) {
        // read_ms is on the steady clock, so the wall time is found by going back from now by the
        // value's age: with now at 50000 and read_ms at 48500, it is 1500 ms before the present
        // wall time. A read_ms of 0 stays 0 instead of becoming a made-up time.
        const int64_t read_unix =
            snapshot.read_ms == 0 ? 0 : unix_ms_now() - static_cast<int64_t>(now - snapshot.read_ms);
        return json_value(config, layout, snapshot, read_unix);
    }
    // Plain text carries no quality: a stale tag's topic says so in words.
    return snapshot.stale ? "stale" : plain_value(config, layout, snapshot.registers);
}

void MqttBridge::publish_tag(size_t tag) {
    const Tags current = tags();
    if (tag >= current.tags->size()) {
        return;  // marked under the configuration before a reload
    }
    connection_.publish(topic((*current.tags)[tag].name), tag_payload(current, tag, false), mqtt_.qos, true);
}

void MqttBridge::publish_loop() {
    using Clock = std::chrono::steady_clock;
    // With republish_s at 0 the period is zero too, but the tests below then ignore next_republish
    // and only changes are sent.
    const auto period = std::chrono::seconds(mqtt_.republish_s);
    auto next_republish = Clock::now() + period;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (mqtt_.republish_s > 0 && Clock::now() >= next_republish) {
            dirty_.assign(dirty_.size(), true);
            next_republish = Clock::now() + period;
        }
        std::vector<size_t> due;
        // Without a connection the flags stay up, so nothing that changed meanwhile is forgotten.
        if (connection_.connected()) {
            for (size_t tag = 0; tag < dirty_.size(); ++tag) {
                if (dirty_[tag]) {
                    // Lowered before the value is read: a change that comes during publishing
                    // raises it again and gets another round.
                    dirty_[tag] = false;
                    due.push_back(tag);
                }
            }
        }
        if (!due.empty()) {
            lock.unlock();
            for (size_t tag : due) publish_tag(tag);
            lock.lock();
            // Back to the top without waiting: a change or a stop signalled while the lock was
            // released would find nobody waiting, and its wake-up would be lost.
            continue;
        }
        // Sleeps one second at most, less if a republish is due sooner: 10 s ahead gives 1 s, 0.3
        // s ahead gives 0.3 s. A spurious wake-up does no harm, as each round checks everything
        // again.
        const auto until = mqtt_.republish_s > 0
                               ? std::min(next_republish, Clock::now() + std::chrono::seconds(1))
                               : Clock::now() + std::chrono::seconds(1);
        wake_.wait_until(lock, until);
    }
}

}  // namespace kvgate
