#include "mqtt_bridge.h"

#include <mosquitto.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "client/text_file.h"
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

bool is_loopback_host(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    const size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

}  // namespace

bool load_credentials(const MqttConfig& config, MqttCredentials& credentials, std::string& error,
                      bool warn_permissions) {
    credentials = MqttCredentials{};
    if (!config.credentials_file.empty()) {
        std::string text;
        if (std::string why; !kvclient::read_text_file(config.credentials_file, text, &why)) {
            error = "cannot read mqtt.credentials_file " + config.credentials_file + ": " + why;
            return false;
        }
        struct stat info {};
        if (warn_permissions && ::stat(config.credentials_file.c_str(), &info) == 0 &&
            (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            log_warning("mqtt.credentials_file " + config.credentials_file +
                        " may be read by other users; chmod 600 it");
        }
        std::istringstream file(text);
        for (std::string line; std::getline(file, line);) {
            const size_t equals = line.find('=');
            if (trim(line).empty() || trim(line)[0] == '#') continue;
            if (equals == std::string::npos) {
                error = config.credentials_file + ": every line must be username=... or password=...";
                return false;
            }
            const std::string key = trim(line.substr(0, equals));
            const std::string value = trim(line.substr(equals + 1));
            if (key == "username") {
                credentials.username = value;
            } else if (key == "password") {
                credentials.password = value;
            } else {
                error = config.credentials_file + ": unknown key \"" + key + "\"";
                return false;
            }
        }
    } else {
        if (const char* user = std::getenv("KVGATE_MQTT_USERNAME")) credentials.username = user;
        if (const char* password = std::getenv("KVGATE_MQTT_PASSWORD")) credentials.password = password;
    }
    if (credentials.username.empty() && !credentials.password.empty()) {
        error = "an MQTT password needs a username";
        return false;
    }
    return true;
}

MqttBridge::MqttBridge(const Config& config, const TagMap& map, ValueStore& store, WriteQueue& writes,
                       GatewayFigures& figures)
    : config_(config),
      map_(map),
      store_(store),
      writes_(writes),
      figures_(figures),
      dirty_(map.size(), true) {}

MqttBridge::~MqttBridge() {
    stop();
}

std::string MqttBridge::topic(const std::string& tail) const {
    return config_.mqtt.prefix + "/" + tail;
}

bool MqttBridge::prepare(std::string& error) {
    const MqttConfig& mqtt = config_.mqtt;
    MqttCredentials credentials;
    if (!load_credentials(mqtt, credentials, error)) {
        return false;
    }
    mosquitto_lib_init();
    client_ = mosquitto_new(mqtt.client_id.c_str(), true, this);
    if (client_ == nullptr) {
        error = "cannot create the MQTT client";
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &MqttBridge::on_connect);
    mosquitto_disconnect_callback_set(client_, &MqttBridge::on_disconnect);
    mosquitto_message_callback_set(client_, &MqttBridge::on_message);
    mosquitto_publish_callback_set(client_, &MqttBridge::on_publish);
    mosquitto_log_callback_set(client_, &MqttBridge::on_log);
    const std::string status = topic("status");
    mosquitto_will_set(client_, status.c_str(), 7, "offline", 1, true);
    if (!credentials.username.empty() && !mqtt.tls() && !is_loopback_host(mqtt.host)) {
        log_warning("MQTT credentials go to " + mqtt.host +
                    " without TLS: anyone on the way can read them; "
                    "set [mqtt.tls]");
    }
    if (!credentials.username.empty()) {
        mosquitto_username_pw_set(client_, credentials.username.c_str(),
                                  credentials.password.empty() ? nullptr : credentials.password.c_str());
    }
    if (mqtt.tls()) {
        const int rc =
            mosquitto_tls_set(client_, mqtt.tls_cafile.empty() ? nullptr : mqtt.tls_cafile.c_str(),
                              mqtt.tls_capath.empty() ? nullptr : mqtt.tls_capath.c_str(),
                              mqtt.tls_certfile.empty() ? nullptr : mqtt.tls_certfile.c_str(),
                              mqtt.tls_keyfile.empty() ? nullptr : mqtt.tls_keyfile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = std::string("MQTT TLS settings: ") + mosquitto_strerror(rc);
            return false;
        }
        if (mqtt.tls_insecure) {
            log_warning("mqtt.tls.insecure: the broker's certificate name is not checked");
            mosquitto_tls_insecure_set(client_, true);
        }
    }
    return true;
}

bool MqttBridge::start(std::string& error) {
    const MqttConfig& mqtt = config_.mqtt;
    if (client_ == nullptr && !prepare(error)) {
        return false;
    }
    mosquitto_reconnect_delay_set(client_, mqtt.reconnect_min_s, mqtt.reconnect_max_s, true);
    const int rc =
        mosquitto_connect_async(client_, mqtt.host.c_str(), mqtt.port, static_cast<int>(mqtt.keepalive_s));
    if (rc != MOSQ_ERR_SUCCESS) {
        first_connect_pending_ = true;
        log_warning("MQTT broker " + mqtt.host + ":" + std::to_string(mqtt.port) + " not reached yet: " +
                    (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc)));
    }
    if (const int loop = mosquitto_loop_start(client_); loop != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot start the MQTT client's thread: ") + mosquitto_strerror(loop);
        return false;
    }
    loop_running_ = true;
    publisher_ = std::thread([this] { publish_loop(); });
    return true;
}

void MqttBridge::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && !publisher_.joinable() && !loop_running_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (publisher_.joinable()) {
        publisher_.join();
    }
    if (client_ != nullptr && loop_running_) {
        if (connected_.load()) {
            // A clean disconnect sends no will: say "offline" ourselves. The
            // retained values outlive the gateway, so each says first that it
            // is no longer live. Then wait for the broker to take them all.
            std::unique_lock<std::mutex> lock(mutex_);
            unacknowledged_.clear();
            for (size_t tag = 0; tag < config_.tags.size(); ++tag) {
                const std::string name = topic(config_.tags[tag].name);
                const std::string payload = tag_payload(tag, true);
                int mid = 0;
                if (mosquitto_publish(client_, &mid, name.c_str(), static_cast<int>(payload.size()),
                                      payload.data(), 1, true) == MOSQ_ERR_SUCCESS) {
                    unacknowledged_.insert(mid);
                }
            }
            int mid = 0;
            if (mosquitto_publish(client_, &mid, topic("status").c_str(), 7, "offline", 1, true) ==
                MOSQ_ERR_SUCCESS) {
                unacknowledged_.insert(mid);
            }
            wake_.wait_for(lock, std::chrono::seconds(2), [this] { return unacknowledged_.empty(); });
        }
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        loop_running_ = false;
    }
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
        client_ = nullptr;
        mosquitto_lib_cleanup();
    }
}

void MqttBridge::tag_changed(size_t tag) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_[tag] = true;
    }
    wake_.notify_all();
}

void MqttBridge::on_connect(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->connected(rc);
}
void MqttBridge::on_disconnect(mosquitto*, void* self, int rc) {
    static_cast<MqttBridge*>(self)->disconnected(rc);
}
void MqttBridge::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    if (message->payloadlen < 0 || static_cast<size_t>(message->payloadlen) > max_set_payload) {
        return;
    }
    static_cast<MqttBridge*>(self)->message(
        message->topic,
        std::string(static_cast<const char*>(message->payload),
                    message->payload != nullptr ? static_cast<size_t>(message->payloadlen) : 0),
        message->retain);
}
void MqttBridge::on_publish(mosquitto*, void* self, int mid) {
    MqttBridge& bridge = *static_cast<MqttBridge*>(self);
    {
        std::lock_guard<std::mutex> lock(bridge.mutex_);
        if (bridge.unacknowledged_.erase(mid) == 0 || !bridge.unacknowledged_.empty()) return;
    }
    bridge.wake_.notify_all();
}

void MqttBridge::on_log(mosquitto*, void*, int level, const char* text) {
    // The client library's own words, such as why a TLS handshake failed.
    // They name the client id, never the credentials.
    if (text == nullptr) return;
    if ((level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)) != 0) {
        log_warning(std::string("MQTT: ") + text);
    } else if ((level & (MOSQ_LOG_NOTICE | MOSQ_LOG_INFO)) != 0) {
        log_debug(std::string("MQTT: ") + text);
    }
}

void MqttBridge::connected(int rc) {
    if (rc != 0) {
        log_warning(std::string("MQTT broker refused the connection: ") + mosquitto_connack_string(rc));
        return;
    }
    log_info("MQTT connected to " + config_.mqtt.host + ":" + std::to_string(config_.mqtt.port));
    mosquitto_publish(client_, nullptr, topic("status").c_str(), 6, "online", 1, true);
    mosquitto_subscribe(client_, nullptr, topic("+/set").c_str(), 1);
    {
        // Republish everything: the broker may be new, or have lost its store.
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_.assign(dirty_.size(), true);
    }
    connected_.store(true);
    figures_.mqtt_connected.store(1);
    wake_.notify_all();
}

void MqttBridge::disconnected(int rc) {
    const bool was_connected = connected_.exchange(false);
    figures_.mqtt_connected.store(0);
    if (rc != 0 && was_connected) {
        log_warning("MQTT connection lost; reconnecting with back-off");
    } else if (rc != 0) {
        log_debug("MQTT broker not reached; trying again with back-off");
    }
}

void MqttBridge::message(const std::string& topic_name, const std::string& payload, bool retained) {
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
    mosquitto_publish(client_, nullptr, name.c_str(), static_cast<int>(payload.size()), payload.data(),
                      config_.mqtt.qos, false);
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
    const std::string payload = tag_payload(tag, false);
    const std::string name = topic(config_.tags[tag].name);
    mosquitto_publish(client_, nullptr, name.c_str(), static_cast<int>(payload.size()), payload.data(),
                      config_.mqtt.qos, true);
}

void MqttBridge::retry_first_connect(std::chrono::steady_clock::time_point& next_try, uint32_t& delay_s) {
    if (!first_connect_pending_ || std::chrono::steady_clock::now() < next_try) {
        return;
    }
    const MqttConfig& mqtt = config_.mqtt;
    if (mosquitto_connect_async(client_, mqtt.host.c_str(), mqtt.port, static_cast<int>(mqtt.keepalive_s)) ==
        MOSQ_ERR_SUCCESS) {
        first_connect_pending_ = false;  // from here on the client's loop reconnects by itself
        return;
    }
    log_debug("MQTT broker not reached; next try in " + std::to_string(delay_s) + " s");
    next_try = std::chrono::steady_clock::now() + std::chrono::seconds(delay_s);
    delay_s = std::min(2 * delay_s, mqtt.reconnect_max_s);
}

void MqttBridge::publish_loop() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::seconds(config_.mqtt.republish_s);
    auto next_republish = Clock::now() + period;
    auto next_connect_try = Clock::now() + std::chrono::seconds(config_.mqtt.reconnect_min_s);
    uint32_t connect_delay_s = config_.mqtt.reconnect_min_s;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (first_connect_pending_) {
            lock.unlock();
            retry_first_connect(next_connect_try, connect_delay_s);
            lock.lock();
        }
        if (config_.mqtt.republish_s > 0 && Clock::now() >= next_republish) {
            dirty_.assign(dirty_.size(), true);
            next_republish = Clock::now() + period;
        }
        std::vector<size_t> due;
        if (connected_.load()) {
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
