#include "mqtt_client.h"

#include <mosquitto.h>

#include <sstream>

namespace kvgatesoak {

namespace {

// kvgate subscribes to the sets right after it says "online"; a set sent
// this long after that finds the subscription in place.
constexpr uint64_t subscribe_grace_ms = 1000;

void init_library() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The values of a plain payload, or false if it is not a list of numbers.
bool parse_values(const std::string& payload, std::vector<uint32_t>& values) {
    std::istringstream in(payload);
    std::string word;
    while (in >> word) {
        if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 10) {
            return false;
        }
        values.push_back(static_cast<uint32_t>(std::stoull(word)));
    }
    return !values.empty();
}

}  // namespace

SoakMqtt::SoakMqtt(SoakContext& context, uint16_t broker_port, std::string prefix, uint64_t result_limit_ms)
    : context_(context),
      port_(broker_port),
      prefix_(std::move(prefix)),
      tags_(context.plan.owned_by(Owner::Mqtt)),
      tracker_(tags_.size(), result_limit_ms),
      marked_stale_(context.plan.tags.size(), false),
      stale_after_(context.plan.tags.size(), UINT64_MAX) {}

SoakMqtt::~SoakMqtt() {
    stop();
}

bool SoakMqtt::start(std::string& error) {
    init_library();
    client_ = mosquitto_new("kvgatesoakclient", true, this);
    if (client_ == nullptr) {
        error = "cannot make the MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &SoakMqtt::on_connect);
    mosquitto_disconnect_callback_set(client_, &SoakMqtt::on_disconnect);
    mosquitto_subscribe_callback_set(client_, &SoakMqtt::on_subscribe);
    mosquitto_message_callback_set(client_, &SoakMqtt::on_message);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    int rc = mosquitto_connect_async(client_, "127.0.0.1", port_, 5);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("MQTT client: ") + mosquitto_strerror(rc);
        return false;
    }
    return true;
}

void SoakMqtt::stop() {
    if (client_ == nullptr) return;
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
    client_ = nullptr;
}

void SoakMqtt::broker_stopping() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        broker_running_ = false;
    }
    tracker_.path_down();
}

void SoakMqtt::broker_starting() {
    std::lock_guard<std::mutex> lock(mutex_);
    broker_running_ = true;
    subscribed_ = false;
    online_ms_ = 0;
}

bool SoakMqtt::path_up(uint64_t now_ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return broker_running_ && subscribed_ && online_ms_ != 0 && now_ms >= online_ms_ + subscribe_grace_ms;
}

void SoakMqtt::line_pulled(uint64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    pulled_ms_ = now_ms;
    for (size_t tag = 0; tag < stale_after_.size(); ++tag)
        stale_after_[tag] = marked_stale_[tag] ? 0 : UINT64_MAX;
}

uint64_t SoakMqtt::stale_after_pull(size_t tag) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stale_after_.at(tag);
}

void SoakMqtt::gateway_stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    gateway_stopping_ = true;
}

void SoakMqtt::on_connect(mosquitto* client, void* self, int rc) {
    SoakMqtt& me = *static_cast<SoakMqtt*>(self);
    if (rc != 0) return;
    me.figures_.connects.fetch_add(1);
    mosquitto_subscribe(client, nullptr, (me.prefix_ + "/#").c_str(), 1);
}

void SoakMqtt::on_disconnect(mosquitto*, void* self, int) {
    SoakMqtt& me = *static_cast<SoakMqtt*>(self);
    {
        std::lock_guard<std::mutex> lock(me.mutex_);
        me.subscribed_ = false;
    }
    // Results on their way may be lost with the connection.
    me.tracker_.path_down();
}

void SoakMqtt::on_subscribe(mosquitto*, void* self, int, int, const int*) {
    SoakMqtt& me = *static_cast<SoakMqtt*>(self);
    std::lock_guard<std::mutex> lock(me.mutex_);
    me.subscribed_ = true;
}

void SoakMqtt::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    const size_t length =
        message->payload != nullptr && message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
    static_cast<SoakMqtt*>(self)->message(message->topic,
                                          std::string(static_cast<const char*>(message->payload), length));
}

void SoakMqtt::message(const std::string& topic, const std::string& payload) {
    figures_.messages.fetch_add(1);
    const std::string head = prefix_ + "/";
    if (topic.compare(0, head.size(), head) != 0) return;
    std::string rest = topic.substr(head.size());
    const uint64_t now = steady_now_ms();
    if (rest == "status") {
        std::lock_guard<std::mutex> lock(mutex_);
        if (payload == "online") {
            figures_.online.fetch_add(1);
            online_ms_ = now;
        } else if (payload == "offline") {
            figures_.offline.fetch_add(1);
            if (broker_running_ && !gateway_stopping_) figures_.offline_while_up.fetch_add(1);
            online_ms_ = 0;
        }
        return;
    }
    bool result = false;
    const std::string suffix = "/result";
    if (rest.size() > suffix.size() &&
        rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
        rest.resize(rest.size() - suffix.size());
        result = true;
    } else if (rest.find('/') != std::string::npos) {
        return;  // a set (ours, echoed back)
    }
    size_t place = 0;
    while (place < context_.plan.tags.size() && context_.plan.tags[place].name != rest) ++place;
    if (place == context_.plan.tags.size()) return;
    if (result) {
        size_t mqtt_tag = 0;
        while (mqtt_tag < tags_.size() && tags_[mqtt_tag] != place) ++mqtt_tag;
        if (mqtt_tag == tags_.size()) return;
        const bool ok = payload == "ok";
        const SetTracker::Result matched = tracker_.result(mqtt_tag, ok, now);
        if (matched.matched) {
            if (ok) {
                context_.ledger.acknowledged(matched.ticket);
            } else {
                context_.ledger.unsure(matched.ticket, "error result");
            }
        }
        return;
    }
    const SoakTag& tag = context_.plan.tags[place];
    if (payload == "stale") {
        figures_.stale_marks.fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex_);
        marked_stale_[place] = true;
        if (stale_after_[place] == UINT64_MAX && pulled_ms_ != 0) stale_after_[place] = now - pulled_ms_;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        marked_stale_[place] = false;
    }
    std::vector<uint32_t> values;
    std::vector<size_t> elements;
    if (!parse_values(payload, values) || values.size() != tag.count) {
        // Not the tag's values: count it as a value no element held.
        context_.served_figures.checked.fetch_add(1);
        context_.served_figures.not_held[static_cast<size_t>(kvsoak::Corruption::Other)].fetch_add(1);
        std::lock_guard<std::mutex> lock(context_.served_figures.mutex);
        context_.served_figures.distinct[static_cast<size_t>(kvsoak::Corruption::Other)].emplace(place, 0);
        context_.served_figures.examples.push_back("MQTT " + tag.name + ": \"" + payload.substr(0, 80) +
                                                   "\"");
        return;
    }
    for (uint32_t k = 0; k < tag.count; ++k) elements.push_back(tag.first_element + k);
    figures_.values.fetch_add(values.size());
    context_.check_served(elements, values, "MQTT publish");
}

void SoakMqtt::send_set(size_t mqtt_tag, std::mt19937_64& random) {
    const SoakTag& tag = context_.plan.tags[tags_[mqtt_tag]];
    std::vector<size_t> elements;
    std::vector<uint32_t> values;
    std::string payload;
    for (uint32_t k = 0; k < tag.count; ++k) {
        const uint32_t value = tag.space == Space::Coil ? static_cast<uint32_t>(random() % 2)
                                                        : static_cast<uint32_t>(random() % 65536);
        elements.push_back(tag.first_element + k);
        values.push_back(value);
        context_.served.may_hold(tag.first_element + k, value);
        payload += (k == 0 ? "" : " ") + std::to_string(value);
    }
    const uint64_t now = steady_now_ms();
    const bool up = path_up(now);
    const uint64_t ticket = context_.ledger.begin(elements, values, "MQTT set");
    const std::string topic = prefix_ + "/" + tag.name + "/set";
    const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, false);
    // A set the client library says it could not send (no connection) it
    // may still keep and send once connected again: it counts as one the
    // path's going caught, and waits its time for a result.
    if (rc != MOSQ_ERR_SUCCESS) figures_.sets_not_sent.fetch_add(1);
    tracker_.sent(mqtt_tag, ticket, up && rc == MOSQ_ERR_SUCCESS, now);
}

void SoakMqtt::expire() {
    for (uint64_t ticket : tracker_.expire(steady_now_ms())) context_.ledger.unsure(ticket, "no result");
}

void SoakMqtt::run_sets(double per_second, uint32_t burst_every_s, uint64_t seed) {
    std::mt19937_64 random(seed);
    if (tags_.empty()) return;
    const uint64_t step_ms = per_second > 0 ? static_cast<uint64_t>(1000.0 / per_second) : 0;
    uint64_t next_set = steady_now_ms();
    uint64_t next_burst = steady_now_ms() + burst_every_s * 1000ull;
    uint64_t burst_until = 0;
    while (!context_.stop.load() && !quiet_.load()) {
        const uint64_t now = steady_now_ms();
        expire();
        if (burst_every_s > 0 && now >= next_burst) {
            burst_until = now + 2000;
            next_burst = now + burst_every_s * 1000ull;
        }
        bool connected = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            connected = subscribed_;
        }
        if (!connected) {
            // Nothing goes out while the client is not connected.
        } else if (now < burst_until) {
            for (size_t t = 0; t < tags_.size(); ++t) {
                if (tracker_.free(t, now)) send_set(t, random);
            }
        } else if (step_ms > 0 && now >= next_set) {
            next_set = now + step_ms;
            const size_t start = static_cast<size_t>(random() % tags_.size());
            for (size_t i = 0; i < tags_.size(); ++i) {
                const size_t t = (start + i) % tags_.size();
                if (tracker_.free(t, now)) {
                    send_set(t, random);
                    break;
                }
            }
        }
        pause_unless_stopped(context_.stop, 5);
    }
}

void SoakMqtt::quiet(uint64_t limit_ms) {
    quiet_.store(true);
    const uint64_t until = steady_now_ms() + limit_ms;
    while (tracker_.waiting() > 0 && steady_now_ms() < until) {
        expire();
        pause_unless_stopped(context_.stop, 50);
    }
    expire();
}

}  // namespace kvgatesoak
