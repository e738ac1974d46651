/*
 * Follows one edge node over MQTT and replays its messages into a model of its metrics, noting
 * each broken rule as text instead of failing. connect() starts libmosquitto's network thread,
 * which runs the callbacks; on_message parses a message and hands it to take(), which checks it,
 * updates the metric and alias maps and stores it. The test thread reads that state under mutex_,
 * by copy, or sleeps on arrived_ until its condition holds. Data can be resolved only through the
 * aliases of an earlier birth, so the order of arrival decides what counts as a violation.
 */
#include "sparkplug_host.h"

#include <mosquitto.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace kvgate_live {

namespace {

using Clock = std::chrono::steady_clock;

// The system clock, not the steady one used for arrival times: this number leaves the process in
// STATE messages and has to mean milliseconds since the Unix epoch.
int64_t unix_ms_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The JSON is put together by hand, which is enough because a Boolean and an integer need no
// escaping.
std::string state_payload(bool online, int64_t timestamp) {
    return std::string("{\"online\":") + (online ? "true" : "false") +
           ",\"timestamp\":" + std::to_string(timestamp) + "}";
}

// Without a precision, to_chars gives the shortest text that reads back as the same float, so
// tests can compare strings exactly. It writes no terminating zero, hence the string made from the
// range.
std::string float_text(float value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

// Puts together up to `size` bytes, lowest first: D2 04 gives 0xD2 + 0x04 * 256 = 1234. Bytes past
// the end count as zero. `size` must not exceed 4, or the shift would be wider than the result.
uint32_t little_endian(const std::string& bytes, size_t at, unsigned size) {
    uint32_t value = 0;
    for (unsigned i = 0; i < size && at + i < bytes.size(); ++i) {
        // Through uint8_t first, since char may be signed and a byte above 0x7F would otherwise
        // set all the higher bits.
        value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// Array elements come here with the datatype of their array, so each case names both. For 16-bit
// signed types only the low half of `raw` counts: 65436 becomes -100.
std::string scalar_text(uint32_t datatype, uint32_t raw) {
    switch (datatype) {
        case spb::Int16:
        case spb::Int16Array:
            return std::to_string(static_cast<int16_t>(raw));
        case spb::Int32:
        case spb::Int32Array:
            return std::to_string(static_cast<int32_t>(raw));
        case spb::Float:
        case spb::FloatArray: {
            float value;
            // Copies the bit pattern, not the number: 1078530011 is 0x40490FDB, which is the float
            // 3.1415927.
            std::memcpy(&value, &raw, sizeof value);
            return float_text(value);
        }
        default:
            return std::to_string(raw);
    }
}

}  // namespace

std::string value_text(const HostMetric& metric) {
    const spb::Payload_Metric& value = metric.last;
    // Null goes first, because the value fields of a null metric would read as protobuf defaults
    // such as 0.
    if (value.is_null()) return "null";
    switch (metric.datatype) {
        case spb::Boolean:
            return value.boolean_value() ? "1" : "0";
        case spb::Float:
            return float_text(value.float_value());
        case spb::Int16:
        case spb::Int32:
        case spb::UInt16:
        case spb::UInt32:
            // Sparkplug carries integers of up to 32 bits in the unsigned int_value; scalar_text
            // brings the sign back.
            return scalar_text(metric.datatype, value.int_value());
        case spb::Int64:
        case spb::UInt64:
            return std::to_string(value.long_value());
        case spb::String:
            return value.string_value();
        case spb::BooleanArray: {
            const std::string& bytes = value.bytes_value();
            // The bits are packed eight to a byte after a four-byte count. The count is needed to
            // tell the last bits from the padding.
            const uint32_t count = little_endian(bytes, 0, 4);
            std::string text;
            for (uint32_t i = 0; i < count && 4 + i / 8 < bytes.size(); ++i) {
                text += i == 0 ? "" : " ";
                // The first element is the highest bit: with a count of 4, the byte 0xA0 (1010
                // 0000) reads as "1 0 1 0".
                text += ((static_cast<uint8_t>(bytes[4 + i / 8]) >> (7 - i % 8)) & 1) != 0 ? "1" : "0";
            }
            return text;
        }
        default: {
            // Whatever has no case above is read as an array of packed elements, two bytes wide
            // for the 16-bit types and four for the rest.
            const unsigned size =
                (metric.datatype == spb::Int16Array || metric.datatype == spb::UInt16Array) ? 2 : 4;
            const std::string& bytes = value.bytes_value();
            std::string text;
            // An incomplete element at the end is left out.
            for (size_t at = 0; at + size <= bytes.size(); at += size) {
                text += at == 0 ? "" : " ";
                text += scalar_text(metric.datatype, little_endian(bytes, at, size));
            }
            return text;
        }
    }
}

SparkplugHost::SparkplugHost(std::string group, std::string node, std::string device)
    : group_(std::move(group)), node_(std::move(node)), device_(std::move(device)) {
    // Once for the test process: several hosts may live at once.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

SparkplugHost::~SparkplugHost() {
    // The network thread uses the members through `this`, so it has to end before they are
    // destroyed.
    disconnect();
}

std::string SparkplugHost::topic(const char* type, bool device) const {
    // For plant, kv1 and line1, a DCMD goes to spBv1.0/plant/DCMD/kv1/line1 and an NCMD to
    // spBv1.0/plant/NCMD/kv1.
    return "spBv1.0/" + group_ + "/" + type + "/" + node_ + (device ? "/" + device_ : std::string());
}

bool SparkplugHost::connect(uint16_t port, const std::string& host_id) {
    // Lets connect() be called again on the same host. Messages, violations and the model stay
    // from the session before.
    disconnect();
    host_id_ = host_id;
    // With a null id libmosquitto makes one up, which it allows only with a clean session (the
    // `true`). `this` comes back to the callbacks as `self`.
    client_ = mosquitto_new(host_id.empty() ? nullptr : ("host-" + host_id).c_str(), true, this);
    if (client_ == nullptr) return false;
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_message_callback_set(client_, &SparkplugHost::on_message);
    // The callbacks are set before the loop starts, so that the first connect and subscribe
    // answers are not missed.
    mosquitto_connect_callback_set(client_, &SparkplugHost::on_connect);
    mosquitto_subscribe_callback_set(client_, &SparkplugHost::on_subscribe);
    // Retries after one second each time, with no growing delay, so that drop_connection() is
    // followed by a quick return.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    if (!host_id.empty()) {
        // The death's timestamp is the birth's: a node tells the two sessions
        // of a host apart by it.
        state_timestamp_ = unix_ms_now();
        const std::string offline = state_payload(false, state_timestamp_);
        // The will travels in the CONNECT packet, so it has to be set before mosquitto_connect. It
        // is retained, as the online message is, and so replaces it at the broker.
        mosquitto_will_set(client_, ("spBv1.0/STATE/" + host_id).c_str(), static_cast<int>(offline.size()),
                           offline.data(), 1, true);
    }
    {
        // ever_connected_ makes the coming on_connect a first one, which asks for no rebirth.
        // subscribed_ is cleared so that the wait below cannot end on the acknowledgement of an
        // earlier session.
        std::lock_guard<std::mutex> lock(mutex_);
        ever_connected_ = false;
        subscribed_ = false;
    }
    if (mosquitto_connect(client_, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS) return false;
    if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for the subscription to be acknowledged, not just for the connection; a message
    // published before that could pass unseen. After five seconds the result is false, and client_
    // is left for the next disconnect() to free.
    return arrived_.wait_for(lock, std::chrono::seconds(5), [this] { return subscribed_; });
}

// Runs on the network thread for every connection, the automatic reconnects too. The session is
// clean, so the subscription has to be made anew each time.
void SparkplugHost::on_connect(mosquitto* client, void* self, int rc) {
    SparkplugHost& host = *static_cast<SparkplugHost*>(self);
    if (rc != 0) return;
    // QoS 1, so that each message arrives with the QoS it was published with.
    mosquitto_subscribe(client, nullptr, ("spBv1.0/" + host.group_ + "/#").c_str(), 1);
    // Repeated on each reconnect, since the will has by then left a retained "offline" at the
    // broker.
    if (!host.host_id_.empty()) host.publish_state(true);
    std::lock_guard<std::mutex> lock(host.mutex_);
    if (host.ever_connected_) {
        // Only on a reconnect. Until the NBIRTH asked for below arrives, take() stores messages
        // without checking them, as a gap in seq would be this host's own doing.
        host.awaiting_birth_ = true;
        spb::Payload rebirth;
        spb::Payload_Metric& metric = *rebirth.add_metrics();
        metric.set_name("Node Control/Rebirth");
        metric.set_datatype(spb::Boolean);
        metric.set_boolean_value(true);
        // Sent with mutex_ held, so node_command and what it calls must not lock it.
        host.node_command(rebirth);
    }
    host.ever_connected_ = true;
}

void SparkplugHost::on_subscribe(mosquitto*, void* self, int, int, const int*) {
    SparkplugHost& host = *static_cast<SparkplugHost*>(self);
    std::lock_guard<std::mutex> lock(host.mutex_);
    // Set under the mutex, so that connect() cannot miss the wakeup between testing its condition
    // and going to sleep.
    host.subscribed_ = true;
    host.arrived_.notify_all();
}

// Does nothing without a client, so it can be called twice. The order matters: the disconnect lets
// the loop end, loop_stop joins its thread, and only then may the client be freed. Do not call it
// with mutex_ held: a callback waiting for the lock would keep the join from ending.
void SparkplugHost::disconnect() {
    if (client_ == nullptr) return;
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
    client_ = nullptr;
}

void SparkplugHost::go_offline() {
    // Said explicitly, because a broker discards the will of a client that disconnects cleanly.
    publish_state(false);
    disconnect();
}

void SparkplugHost::drop_connection() {
    ::shutdown(mosquitto_socket(client_), SHUT_RDWR);
}

// Sent with QoS 1 and retained, so that a node which subscribes later still learns the host's
// state.
void SparkplugHost::publish_state(bool online) {
    // A session's STATE messages, the will's too, carry the time it began.
    const std::string payload = state_payload(online, state_timestamp_);
    mosquitto_publish(client_, nullptr, ("spBv1.0/STATE/" + host_id_).c_str(),
                      static_cast<int>(payload.size()), payload.data(), 1, true);
}

// Takes any topic and any bytes, so tests can send broken payloads. True means that libmosquitto
// accepted the message, not that the broker or the node has it.
bool SparkplugHost::publish_raw(const std::string& topic_name, const std::string& payload) {
    return mosquitto_publish(client_, nullptr, topic_name.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, false) == MOSQ_ERR_SUCCESS;
}

bool SparkplugHost::node_command(const spb::Payload& payload) {
    return publish_raw(topic("NCMD", false), payload.SerializeAsString());
}

bool SparkplugHost::device_command(const spb::Payload& payload) {
    return publish_raw(topic("DCMD", true), payload.SerializeAsString());
}

// The message belongs to libmosquitto and is gone after the callback, so all that is kept is
// copied out of it.
void SparkplugHost::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    SparkplugMessage taken;
    taken.topic = message->topic;
    taken.qos = message->qos;
    taken.retained = message->retain;
    taken.bytes = static_cast<size_t>(message->payloadlen);
    taken.arrived = Clock::now();
    SparkplugHost& host = *static_cast<SparkplugHost*>(self);
    // spBv1.0/GROUP/TYPE/NODE[/DEVICE]
    const size_t group_end = taken.topic.find('/', 8);
    // In spBv1.0/plant/DDATA/kv1/line1 the search starts after the 8 characters of "spBv1.0/"; the
    // slashes are at 13 and 19, and the five characters between them are the type.
    const size_t type_end = taken.topic.find('/', group_end + 1);
    if (group_end == std::string::npos || type_end == std::string::npos) return;
    taken.type = taken.topic.substr(group_end + 1, type_end - group_end - 1);
    if (taken.type == "NCMD" || taken.type == "DCMD") return;  // the host's own
    std::lock_guard<std::mutex> lock(host.mutex_);
    // An unreadable message is still passed to take(), so it counts for waits and sizes too.
    if (!taken.payload.ParseFromArray(message->payload, message->payloadlen)) {
        host.violation(taken.topic + ": the payload is not a Sparkplug B payload");
    }
    host.take(std::move(taken));
    host.arrived_.notify_all();
}

// This method, take(), check_seq() and apply_data() expect the caller to hold mutex_ and do not
// lock it themselves; the mutex is not recursive.
void SparkplugHost::violation(const std::string& text) {
    violations_.push_back(text);
}

// seq counts modulo 256: after 255 the next is (255 + 1) % 256 = 0.
void SparkplugHost::check_seq(const SparkplugMessage& message) {
    if (!message.payload.has_seq()) {
        violation(message.type + " without seq");
    } else if (seq_ && message.payload.seq() != (*seq_ + 1) % 256) {
        violation(message.type + " seq " + std::to_string(message.payload.seq()) + " after " +
                  std::to_string(*seq_));
    }
    // Goes on from the number received even when it was wrong, so one gap gives one violation and
    // not one for each later message.
    seq_ = message.payload.seq();
}

// Used for NDATA and DDATA, each with the maps of its own birth. A metric that cannot be resolved
// is noted and skipped; the others in the message still apply.
void SparkplugHost::apply_data(const SparkplugMessage& message, std::map<std::string, HostMetric>& metrics,
                               const std::map<uint64_t, std::string>& aliases) {
    for (const spb::Payload_Metric& metric : message.payload.metrics()) {
        const auto alias = aliases.find(metric.alias());
        // has_alias() is needed as well, because a missing alias reads as 0 and could match a
        // metric born with alias 0.
        if (!metric.has_alias() || alias == aliases.end()) {
            violation(message.type + ": metric with alias " + std::to_string(metric.alias()) +
                      " that no birth gave");
            continue;
        }
        if (metric.has_name() && metric.name() != alias->second) {
            violation(message.type + ": alias " + std::to_string(metric.alias()) + " named " + metric.name() +
                      ", born as " + alias->second);
        }
        if (!metric.has_timestamp()) violation(message.type + ": metric without timestamp");
        HostMetric& known = metrics[alias->second];
        // Data may leave the datatype out. The birth's stays in force even when a different one
        // arrives.
        if (metric.has_datatype() && metric.datatype() != known.datatype) {
            violation(message.type + ": " + known.name + " changed its datatype");
        }
        // Replaces the whole value message; name, alias, datatype and properties remain those of
        // the birth.
        known.last = metric;
        known.is_null = metric.is_null();
    }
}

// Checks one message against the model, moves the model on and stores the message. `payload` and
// `type` refer into `message`, so the move into messages_ has to be the last step on each path.
void SparkplugHost::take(SparkplugMessage message) {
    const spb::Payload& payload = message.payload;
    const std::string& type = message.type;
    if (awaiting_birth_ && type != "NBIRTH") {
        messages_.push_back(std::move(message));
        return;
    }
    awaiting_birth_ = false;
    // NDEATH is registered as the node's MQTT will with QoS 1; the node's other messages go at QoS
    // 0.
    const int expected_qos = type == "NDEATH" ? 1 : 0;
    if (message.qos != expected_qos) {
        violation(type + " at QoS " + std::to_string(message.qos) + ", not " + std::to_string(expected_qos));
    }
    // An MQTT 3.1.1 broker sets this flag on a stored message sent to a new subscription, so it
    // shows a message that was kept from before.
    if (message.retained) violation(type + " was retained");
    if (!payload.has_timestamp()) violation(type + " without timestamp");
    // A device topic has four slashes, a node topic three. The topic is then rebuilt from the
    // host's own names, so a message of another node in the group is noted as well.
    const bool for_device = std::count(message.topic.begin(), message.topic.end(), '/') == 4;
    if (message.topic != topic(type.c_str(), for_device)) violation("a message on " + message.topic);

    // Shared by NBIRTH and DBIRTH. A birth lists everything there is, so the maps are emptied
    // first and a metric it leaves out is gone.
    const auto births = [&](std::map<std::string, HostMetric>& metrics,
                            std::map<uint64_t, std::string>& aliases) {
        metrics.clear();
        aliases.clear();
        for (const spb::Payload_Metric& metric : payload.metrics()) {
            if (!metric.has_name() || !metric.has_datatype() || !metric.has_timestamp()) {
                violation(type + ": a metric without name, datatype or timestamp");
            }
            HostMetric known;
            known.name = metric.name();
            known.alias = metric.alias();
            known.datatype = metric.datatype();
            known.is_null = metric.is_null();
            known.last = metric;
            // Keys and values are parallel lists; the shorter one ends the loop. A value that is
            // not a string is kept as "true" or "false".
            for (int i = 0; i < metric.properties().keys_size() && i < metric.properties().values_size();
                 ++i) {
                const spb::Payload_PropertyValue& value = metric.properties().values(i);
                known.properties[metric.properties().keys(i)] = value.has_string_value()
                                                                    ? value.string_value()
                                                                : value.boolean_value() ? "true"
                                                                                        : "false";
            }
            // emplace does not overwrite, so a duplicate alias stays with the metric that came
            // first.
            if (metric.has_alias() && !aliases.emplace(metric.alias(), metric.name()).second) {
                violation(type + ": alias " + std::to_string(metric.alias()) + " twice");
            }
            metrics[metric.name()] = known;
        }
    };

    if (type == "NBIRTH") {
        if (payload.seq() != 0) violation("NBIRTH seq " + std::to_string(payload.seq()));
        births(node_metrics_, node_aliases_);
        const auto bdseq = node_metrics_.find("bdSeq");
        const auto rebirth = node_metrics_.find("Node Control/Rebirth");
        if (bdseq == node_metrics_.end() || !bdseq->second.last.has_long_value()) {
            violation("NBIRTH without bdSeq");
        } else {
            bdseq_ = bdseq->second.last.long_value();
        }
        // It has to be born false, since writing true to it is how a host asks for a rebirth.
        if (rebirth == node_metrics_.end() || rebirth->second.datatype != spb::Boolean ||
            rebirth->second.last.boolean_value()) {
            violation("NBIRTH without Node Control/Rebirth = false");
        }
        for (const auto& [alias, name] : node_aliases_) {
            (void)name;
            // device_aliases_ still holds the last DBIRTH's aliases. They count only while the
            // device is online, so this comes before device_online_ is cleared below.
            if (device_aliases_.count(alias) != 0 && device_online_)
                violation("NBIRTH reuses a device alias");
        }
        node_online_ = true;
        // A node birth ends the device's session too; a new DBIRTH has to follow. With seq_ at 0,
        // the next message must carry 1.
        device_online_ = false;
        seq_ = 0;
    } else if (type == "NDEATH") {
        if (payload.has_seq()) violation("NDEATH with seq");
        const spb::Payload_Metric* bdseq = nullptr;
        for (const spb::Payload_Metric& metric : payload.metrics()) {
            if (metric.name() == "bdSeq") bdseq = &metric;
        }
        // bdSeq ties a death to its birth: the will of an earlier session would carry a lower
        // number than the current NBIRTH.
        if (bdseq == nullptr || !bdseq_ || bdseq->long_value() != *bdseq_) {
            violation("NDEATH bdSeq " + (bdseq != nullptr ? std::to_string(bdseq->long_value()) : "none") +
                      " is not NBIRTH's " + (bdseq_ ? std::to_string(*bdseq_) : "none"));
        }
        node_online_ = false;
        device_online_ = false;
        seq_.reset();
    } else if (!node_online_) {
        violation(type + " while the node is dead");
    } else {
        // Node and device messages share one sequence, so it is checked before the types part.
        check_seq(message);
        if (type == "DBIRTH") {
            births(device_metrics_, device_aliases_);
            for (const auto& [alias, name] : device_aliases_) {
                if (node_aliases_.count(alias) != 0) violation("DBIRTH alias " + name + " is a node alias");
            }
            device_online_ = true;
        } else if (type == "DDATA") {
            if (!device_online_) violation("DDATA while the device is dead");
            if (payload.metrics_size() == 0) violation("DDATA without metrics");
            apply_data(message, device_metrics_, device_aliases_);
        } else if (type == "DDEATH") {
            if (!device_online_) violation("DDEATH of a dead device");
            // The metrics stay in the map, so metric() still gives the last known values of a dead
            // device.
            device_online_ = false;
        } else if (type == "NDATA") {
            apply_data(message, node_metrics_, node_aliases_);
        } else {
            violation("a message of type " + type);
        }
    }
    // Messages that broke a rule are stored too. The list only grows, so a size() taken earlier
    // stays valid as a `from`.
    messages_.push_back(std::move(message));
}

// `done` runs with mutex_ held and must not call the host's locking methods, such as count() or
// metric(), or it would deadlock. It is tested at once, so messages that are already there count.
bool SparkplugHost::wait(const std::function<bool(const std::vector<SparkplugMessage>&)>& done,
                         std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return done(messages_); });
}

bool SparkplugHost::wait_for(const std::string& type, size_t from, std::chrono::milliseconds limit,
                             size_t count) {
    return wait(
        [&](const std::vector<SparkplugMessage>& messages) {
            size_t seen = 0;
            // Counts afresh from `from` at each wakeup, so messages that came before the call are
            // included.
            for (size_t i = from; i < messages.size(); ++i) seen += messages[i].type == type ? 1 : 0;
            return seen >= count;
        },
        limit);
}

size_t SparkplugHost::count(const std::string& type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t seen = 0;
    for (const SparkplugMessage& message : messages_) seen += message.type == type ? 1 : 0;
    return seen;
}

size_t SparkplugHost::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

// A copy, so that the test can walk through it while the network thread appends.
std::vector<SparkplugMessage> SparkplugHost::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::optional<SparkplugMessage> SparkplugHost::last(const std::string& type) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if (it->type == type) return *it;
    }
    return std::nullopt;
}

std::vector<std::string> SparkplugHost::violations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return violations_;
}

bool SparkplugHost::node_online() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return node_online_;
}

bool SparkplugHost::device_online() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_online_;
}

uint64_t SparkplugHost::birth_bdseq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // All ones stands for "no birth yet", because 0 is a bdSeq a node may use.
    return bdseq_.value_or(~uint64_t{0});
}

std::optional<HostMetric> SparkplugHost::metric(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = device_metrics_.find(name);
    return found == device_metrics_.end() ? std::nullopt : std::optional<HostMetric>(found->second);
}

std::optional<HostMetric> SparkplugHost::node_metric(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = node_metrics_.find(name);
    return found == node_metrics_.end() ? std::nullopt : std::optional<HostMetric>(found->second);
}

const std::map<std::string, HostMetric> SparkplugHost::device_metrics() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return device_metrics_;
}

}  // namespace kvgate_live
