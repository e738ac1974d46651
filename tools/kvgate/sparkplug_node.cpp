/*
 * Runs the Sparkplug session of one edge node and its one device: it decides when births, deaths
 * and data are due and builds their payloads. update() only stores readings; flush() compares them
 * with what was last published and sends what changed, while message() handles commands and the
 * primary host's STATE. For each connection the expected order is will_payload(),
 * connect_answered(), then connected(), so that the will and the births carry the same bdSeq. The
 * public calls that touch this state hold mutex_, also while they call the link and the write
 * sink, so neither may call back into the node from inside such a call.
 */
#include "sparkplug_node.h"

#include <nlohmann/json.hpp>

#include "log.h"

namespace kvgate {

namespace {

constexpr const char* namespace_prefix = "spBv1.0/";
constexpr const char* rebirth_name = "Node Control/Rebirth";
constexpr const char* refusal_name = "Gateway/Last refusal";

// The gateway's figures as node metrics (UInt32), in NBIRTH and, when they
// change, in NDATA. A null field is one the node counts itself.
struct FigureMetric {
    const char* name;
    uint64_t alias;
    // A pointer to member, so the table can be constant and still be read from whichever
    // GatewayFigures the node was given.
    std::atomic<uint32_t> GatewayFigures::*field;
};
// add_node_figures() remembers published values by position in this table, and data messages name
// a figure by its alias alone.
constexpr FigureMetric figure_metrics[] = {
    {"Gateway/Line requests done", AliasRequestsDone, &GatewayFigures::requests_done},
    {"Gateway/Line requests failed", AliasRequestsFailed, &GatewayFigures::requests_failed},
    {"Gateway/Last failed status", AliasLastStatus, &GatewayFigures::last_status},
    {"Gateway/Cycle ms", AliasCycleMs, &GatewayFigures::line_round_ms},
    {"Gateway/Stale tags", AliasStaleTags, nullptr},
    {"Gateway/Overruns", AliasOverruns, &GatewayFigures::overruns},
    {"Gateway/Writes done", AliasWritesDone, &GatewayFigures::writes_done},
    {"Gateway/Writes failed", AliasWritesFailed, &GatewayFigures::writes_failed},
    {"Gateway/Modbus clients", AliasModbusClients, &GatewayFigures::modbus_clients},
    {"Gateway/Commands refused", AliasCommandsRefused, nullptr},
    {"Gateway/Round ms", AliasRoundMs, &GatewayFigures::round_ms},
    {"Gateway/Writes partly done", AliasWritesPartial, &GatewayFigures::writes_partial},
};

spb::Payload_Metric& add_metric(spb::Payload& payload, const char* name, uint64_t alias, int64_t now_ms,
                                spb::DataType type) {
    spb::Payload_Metric& metric = *payload.add_metrics();
    // A null name, an alias of 0 and the type Unknown each mean that the field is left out. Births
    // give name, alias and datatype; data messages pass null and Unknown and rely on the alias the
    // birth announced.
    if (name != nullptr) metric.set_name(name);
    if (alias != 0) metric.set_alias(alias);
    metric.set_timestamp(static_cast<uint64_t>(now_ms));
    if (type != spb::Unknown) metric.set_datatype(type);
    return metric;
}

void add_property(spb::Payload_PropertySet& set, const char* key, const std::string& text) {
    // Keys and values are parallel lists matched by position, so each key must be added together
    // with exactly one value.
    set.add_keys(key);
    spb::Payload_PropertyValue& value = *set.add_values();
    value.set_type(spb::String);
    value.set_string_value(text);
}

// A string literal as the third argument would pick this overload, since pointer to bool is a
// standard conversion and ranks above building a std::string. Texts must therefore be passed as
// std::string.
void add_property(spb::Payload_PropertySet& set, const char* key, bool flag) {
    set.add_keys(key);
    spb::Payload_PropertyValue& value = *set.add_values();
    value.set_type(spb::Boolean);
    value.set_boolean_value(flag);
}

// Shared by the will and the NDEATH the node sends itself, so both look the same to a host. It
// carries no seq; bdSeq is what ties the death to its NBIRTH.
std::string bdseq_payload(uint8_t bdseq, int64_t now_ms) {
    spb::Payload payload;
    payload.set_timestamp(static_cast<uint64_t>(now_ms));
    add_metric(payload, "bdSeq", 0, now_ms, spb::Int64).set_long_value(bdseq);
    return payload.SerializeAsString();
}

std::string format_text(const TagConfig& tag) {
    return tag.format.bit ? "bit" : std::string(kvclient::format_name(tag.format.format));
}

}  // namespace

// One tag index runs through tags_, map_, current_ and published_, and it also gives the metric's
// alias, device_alias_base + index.
SparkplugNode::SparkplugNode(const SparkplugConfig& config, const std::vector<TagConfig>& tags,
                             const TagMap& map, const GatewayFigures& figures, SparkplugLink& link,
                             SparkplugWrites& writes)
    : config_(config),
      tags_(tags),
      map_(map),
      figures_(figures),
      link_(link),
      writes_(writes),
      current_(tags.size()),
      published_(tags.size()) {}

// With group "g", node "n" and device "d", DDATA gives spBv1.0/g/DDATA/n/d, and NDATA without the
// device gives spBv1.0/g/NDATA/n.
std::string SparkplugNode::topic(const char* type, bool device) const {
    std::string text = namespace_prefix + config_.group_id + "/" + type + "/" + config_.edge_node_id;
    return device ? text + "/" + config_.device_id : text;
}

std::string SparkplugNode::will_payload(int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reads the next number without using it up: an attempt that is not answered leaves it for the
    // next will.
    return bdseq_payload(next_bdseq_, now_ms);
}

void SparkplugNode::connect_answered() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The number that went out in the will becomes the session's own, and only then does the
    // counter move on. With next_bdseq_ at 255 the session has 255 and the following will has 0.
    bdseq_ = next_bdseq_;
    next_bdseq_ = static_cast<uint8_t>(next_bdseq_ + 1);  // 255 wraps to 0
}

std::string SparkplugNode::death_payload(int64_t now_ms) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Uses the current session's number, not the next one as will_payload() does, because this
    // death must match the NBIRTH already sent.
    return bdseq_payload(bdseq_, now_ms);
}

uint32_t SparkplugNode::refusals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refusals_;
}

uint8_t SparkplugNode::session_bdseq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bdseq_;
}

void SparkplugNode::connected(int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = true;
    born_ = false;
    device_born_ = false;
    // Commands first, so that none sent right after the births is missed.
    link_.subscribe(topic("NCMD", false), 1);
    link_.subscribe(topic("DCMD", true), 1);
    if (config_.primary_host_id.empty()) {
        // Without a primary host there is nothing to wait for, so the births go out at once;
        // otherwise message() sends them when the host's STATE says online.
        host_ = Host::NotNeeded;
        births(now_ms);
    } else {
        // The host's STATE is retained: the answer to this subscription
        // says at once whether it is online.
        host_ = Host::Waiting;
        link_.subscribe(namespace_prefix + std::string("STATE/") + config_.primary_host_id, 1);
    }
}

void SparkplugNode::disconnected() {
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    // With born_ false, flush() returns early and commands are ignored until the next births.
    // Readings still come in through update(), so those births will have current values.
    born_ = false;
    device_born_ = false;
}

void SparkplugNode::update(size_t tag, const SparkplugReading& reading) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites the reading without publishing: if a tag changes twice between two flushes, only
    // the later value is sent. An index beyond the tags is ignored.
    if (tag < current_.size()) current_[tag] = reading;
}

void SparkplugNode::flush(int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing may go out before NBIRTH, so readings just gather in current_ until then.
    if (!born_) return;
    const bool alive = device_alive();
    if (!device_born_ && alive) {
        if (alive_since_ms_ < 0) alive_since_ms_ = now_ms;
        // Waits for the remaining tags so that DBIRTH need not carry nulls, but no longer than
        // birth_settle_ms. If the first good reading is seen at 5000, the birth comes once all
        // tags are good, or at 5000 + birth_settle_ms at the latest look after it.
        if (all_good() || now_ms - alive_since_ms_ >= birth_settle_ms) device_birth(now_ms);
    } else if (device_born_ && !alive) {
        device_death(now_ms);
    } else if (device_born_) {
        device_data(now_ms);
    }
    // When all tags go stale the wait is forgotten, so a device that comes back gets the full
    // settling time again.
    if (!alive) alive_since_ms_ = -1;
    // figures_s of 0 turns the timed figures off, but a refusal is still sent.
    const bool figures_due = config_.figures_s > 0 && now_ms >= figures_due_ms_;
    if (figures_due || refusal_unpublished_) node_data(now_ms, figures_due);
}

bool SparkplugNode::device_alive() const {
    // One good tag is enough to keep the device alive; DDEATH comes only when all of them are
    // stale. With no tags at all the device is not born.
    for (const SparkplugReading& reading : current_) {
        if (reading.good) return true;
    }
    return false;
}

bool SparkplugNode::all_good() const {
    return stale_tags() == 0;
}

uint32_t SparkplugNode::stale_tags() const {
    uint32_t stale = 0;
    for (const SparkplugReading& reading : current_) stale += reading.good ? 0u : 1u;
    return stale;
}

void SparkplugNode::publish(const char* type, bool device, spb::Payload& payload, int qos) {
    // Each message of the session that carries a seq must pass through here, or hosts would see a
    // gap. mutex_ keeps the numbering and the order of publishing the same.
    payload.set_seq(seq_);
    seq_ = static_cast<uint8_t>(seq_ + 1);  // 255 wraps to 0
    link_.publish(topic(type, device), payload.SerializeAsString(), qos, false);
}

void SparkplugNode::add_node_figures(spb::Payload& payload, int64_t now_ms, bool changed_only) {
    // The figures are atomics that other threads may change, so each is loaded once; the value
    // compared, sent and remembered is then the same one.
    std::vector<uint32_t> values;
    for (const FigureMetric& figure : figure_metrics) {
        if (figure.field != nullptr) {
            values.push_back((figures_.*figure.field).load());
        } else {
            values.push_back(figure.alias == AliasStaleTags ? stale_tags() : refusals_);
        }
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // Only figures that differ from the last published ones are added. The size check covers
        // the time before the first NBIRTH, when nothing has been remembered yet.
        if (changed_only && i < published_figures_.size() && published_figures_[i] == values[i]) continue;
        add_metric(payload, changed_only ? nullptr : figure_metrics[i].name, figure_metrics[i].alias, now_ms,
                   changed_only ? spb::Unknown : spb::UInt32)
            .set_int_value(values[i]);
    }
    if (!changed_only || refusal_unpublished_) {
        add_metric(payload, changed_only ? nullptr : refusal_name, AliasLastRefusal, now_ms,
                   changed_only ? spb::Unknown : spb::String)
            .set_string_value(last_refusal_);
    }
    // Remembered as published here, before the caller sends the payload, so whoever calls this
    // must publish what it was given.
    published_figures_ = values;
    refusal_unpublished_ = false;
}

void SparkplugNode::births(int64_t now_ms) {
    // NBIRTH starts the session's sequence at 0.
    seq_ = 0;
    spb::Payload payload;
    payload.set_timestamp(static_cast<uint64_t>(now_ms));
    add_metric(payload, "bdSeq", 0, now_ms, spb::Int64).set_long_value(bdseq_);
    add_metric(payload, rebirth_name, AliasRebirth, now_ms, spb::Boolean).set_boolean_value(false);
    add_node_figures(payload, now_ms, false);
    publish("NBIRTH", false, payload, 0);
    born_ = true;
    // A new NBIRTH makes the device's earlier birth void, so it must be born again, here or in a
    // later flush().
    device_born_ = false;
    figures_due_ms_ = now_ms + int64_t{config_.figures_s} * 1000;
    // A device that is alive is born with the node, without waiting.
    if (device_alive()) device_birth(now_ms);
}

void SparkplugNode::add_device_metric(spb::Payload& payload, size_t tag, int64_t now_ms, bool birth) {
    const SparkplugReading& reading = current_[tag];
    const TagConfig& config = tags_[tag];
    const TagLayout& layout = map_.layout(tag);
    // A tag that has not been read yet has no time of its own and takes that of the message.
    const int64_t when = reading.read_unix_ms > 0 ? reading.read_unix_ms : now_ms;
    spb::Payload_Metric& metric =
        add_metric(payload, birth ? config.name.c_str() : nullptr, device_alias_base + tag, when,
                   birth ? metric_type(config, layout) : spb::Unknown);
    if (reading.good) {
        set_metric_value(metric, config, layout, reading.registers);
    } else {
        // A tag that is stale while others are good has no value to give.
        metric.set_is_null(true);
    }
    if (birth) {
        spb::Payload_PropertySet& properties = *metric.mutable_properties();
        add_property(properties, "address", config.address_text);
        add_property(properties, "format", format_text(config));
        add_property(properties, "writable", config.writable);
    }
    // What was just put in the payload becomes the base for the next comparison in device_data();
    // a birth does this for all tags, so the first DDATA holds only later changes.
    published_[tag] = reading;
}

void SparkplugNode::device_birth(int64_t now_ms) {
    spb::Payload payload;
    payload.set_timestamp(static_cast<uint64_t>(now_ms));
    for (size_t tag = 0; tag < tags_.size(); ++tag) add_device_metric(payload, tag, now_ms, true);
    publish("DBIRTH", true, payload, 0);
    device_born_ = true;
}

void SparkplugNode::device_death(int64_t now_ms) {
    spb::Payload payload;
    payload.set_timestamp(static_cast<uint64_t>(now_ms));
    publish("DDEATH", true, payload, 0);
    device_born_ = false;
}

void SparkplugNode::device_data(int64_t now_ms) {
    spb::Payload payload;
    payload.set_timestamp(static_cast<uint64_t>(now_ms));
    for (size_t tag = 0; tag < tags_.size(); ++tag) {
        const SparkplugReading& now = current_[tag];
        const SparkplugReading& then = published_[tag];
        // By exception: a new value or a change of quality. A new read of
        // the same value is no news.
        if (now.good != then.good || (now.good && now.registers != then.registers)) {
            add_device_metric(payload, tag, now_ms, false);
        }
    }
    // An empty DDATA is not sent and uses up no sequence number.
    if (payload.metrics_size() > 0) publish("DDATA", true, payload, 0);
}

void SparkplugNode::node_data(int64_t now_ms, bool figures_due) {
    spb::Payload payload;
    payload.set_timestamp(static_cast<uint64_t>(now_ms));
    add_node_figures(payload, now_ms, true);
    // Only a timed report moves the timer. A refusal between two reports also sends the figures
    // that changed, but the next report stays due when it was.
    if (figures_due) figures_due_ms_ = now_ms + int64_t{config_.figures_s} * 1000;
    if (payload.metrics_size() > 0) publish("NDATA", false, payload, 0);
}

void SparkplugNode::message(const std::string& topic_name, const std::string& payload, int64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!config_.primary_host_id.empty() &&
        topic_name == namespace_prefix + std::string("STATE/") + config_.primary_host_id) {
        host_state(payload, now_ms);
        // Guarded by born_, so that a STATE repeated while the session is up does not bring new
        // births.
        if (host_ == Host::Online && connected_ && !born_) births(now_ms);
        return;
    }
    const bool node = topic_name == topic("NCMD", false);
    const bool device = topic_name == topic("DCMD", true);
    if (!node && !device) return;  // not addressed to this node
    if (!born_) {
        log_debug("Sparkplug: " + topic_name + " before the births is ignored");
        return;
    }
    // Checked before parsing, so an oversized payload is not decoded at all.
    if (payload.size() > max_command_bytes) {
        refuse(topic_name + ": the payload of " + std::to_string(payload.size()) + " bytes is over " +
               std::to_string(max_command_bytes));
    } else if (node) {
        node_command(payload, now_ms);
    } else {
        device_command(payload);
    }
    // What a command changed (a refusal, a rebirth) goes out now.
    if (refusal_unpublished_) node_data(now_ms, false);
}

void SparkplugNode::host_state(const std::string& payload, int64_t now_ms) {
    // With exceptions off, malformed JSON gives a discarded value that is not an object, and the
    // check below ignores it.
    const nlohmann::json state = nlohmann::json::parse(payload, nullptr, false);
    if (!state.is_object() || !state.contains("online") || !state["online"].is_boolean() ||
        !state.contains("timestamp") || !state["timestamp"].is_number_integer()) {
        log_warning(
            "Sparkplug: the primary host's STATE is not {\"online\": true|false, \"timestamp\": ms}; "
            "ignored");
        return;
    }
    const int64_t timestamp = state["timestamp"].get<int64_t>();
    // An equal timestamp passes: after a reconnect the broker delivers the same retained STATE
    // again, and refusing it would leave the node waiting for a host that is online.
    if (timestamp < host_timestamp_) {
        // An older session's word, delivered late: the newer one stands.
        log_debug("Sparkplug: a STATE older than the last one is ignored");
        return;
    }
    host_timestamp_ = timestamp;
    if (state["online"].get<bool>()) {
        if (host_ != Host::Online)
            log_info("Sparkplug: primary host " + config_.primary_host_id + " is online");
        host_ = Host::Online;
        return;
    }
    const bool was_waiting = host_ == Host::Waiting;
    host_ = Host::Waiting;
    // A node already waiting for the host has no births to take back, so a repeated offline
    // message does not cause another reconnect.
    if (was_waiting || !connected_) return;
    log_info("Sparkplug: primary host " + config_.primary_host_id +
             " is offline: NDEATH, and a new session that waits for it");
    if (born_) {
        // Goes to the link directly and not through the node's publish(), as an NDEATH has no seq.
        link_.publish(topic("NDEATH", false), bdseq_payload(bdseq_, now_ms), 1, false);
    }
    born_ = false;
    device_born_ = false;
    link_.reconnect();
}

// Each refusal is counted, but only the last text is kept: three in one DCMD raise the count by 3
// and publish the third reason.
void SparkplugNode::refuse(const std::string& why) {
    ++refusals_;
    last_refusal_ = why;
    refusal_unpublished_ = true;
    log_warning("Sparkplug: refused: " + why);
}

void SparkplugNode::node_command(const std::string& payload, int64_t now_ms) {
    spb::Payload command;
    if (!command.ParseFromString(payload)) {
        refuse("NCMD: the payload is not a Sparkplug B payload");
        return;
    }
    bool rebirth = false;
    for (const spb::Payload_Metric& metric : command.metrics()) {
        const bool is_rebirth =
            metric.has_alias() ? metric.alias() == AliasRebirth : metric.name() == rebirth_name;
        if (is_rebirth && metric.has_alias() && metric.has_name() && metric.name() != rebirth_name) {
            refuse("NCMD: alias " + std::to_string(metric.alias()) + " is not metric " + metric.name());
            continue;
        }
        if (!is_rebirth) {
            const std::string which =
                metric.has_name() ? metric.name() : "alias " + std::to_string(metric.alias());
            refuse("NCMD: " + which + " is no node metric a command may set");
            continue;
        }
        if ((metric.has_datatype() && metric.datatype() != spb::Boolean) ||
            metric.value_case() != spb::Payload_Metric::kBooleanValue) {
            refuse("NCMD: Node Control/Rebirth takes a Boolean");
            continue;
        }
        // A false is accepted and does nothing, and several true metrics in one command still make
        // one rebirth.
        rebirth = rebirth || metric.boolean_value();
    }
    if (rebirth) {
        log_info("Sparkplug: rebirth asked by NCMD");
        // Run after the loop, so the NBIRTH already reports the refusals of the same command.
        births(now_ms);
    }
}

int32_t SparkplugNode::tag_of(const spb::Payload_Metric& metric, std::string& why) const {
    int32_t by_alias = -1;
    int32_t by_name = -1;
    if (metric.has_alias()) {
        // The lower bound is tested first because the alias is unsigned: subtracting
        // device_alias_base from a smaller one would wrap to a huge number.
        if (metric.alias() >= device_alias_base && metric.alias() - device_alias_base < tags_.size()) {
            by_alias = static_cast<int32_t>(metric.alias() - device_alias_base);
        } else {
            why = "alias " + std::to_string(metric.alias()) + " is no metric of device " + config_.device_id;
            return -1;
        }
    }
    if (metric.has_name()) {
        for (size_t tag = 0; tag < tags_.size() && by_name < 0; ++tag) {
            if (tags_[tag].name == metric.name()) by_name = static_cast<int32_t>(tag);
        }
        if (by_name < 0) {
            why = "\"" + metric.name() + "\" is no metric of device " + config_.device_id;
            return -1;
        }
    }
    // Alias and name must point to the same tag. Trusting either one alone could write to a tag
    // the host did not mean, for example after it kept aliases from another tag list.
    if (by_alias >= 0 && by_name >= 0 && by_alias != by_name) {
        why = "alias " + std::to_string(metric.alias()) + " is not metric " + metric.name();
        return -1;
    }
    if (by_alias < 0 && by_name < 0) {
        why = "a metric without a name or an alias";
        return -1;
    }
    return by_alias >= 0 ? by_alias : by_name;
}

void SparkplugNode::device_command(const std::string& payload) {
    spb::Payload command;
    if (!command.ParseFromString(payload)) {
        refuse("DCMD: the payload is not a Sparkplug B payload");
        return;
    }
    // While the device is not born, a host has no valid metrics to command, so the whole message
    // counts as one refusal.
    if (!device_born_) {
        refuse("DCMD: device " + config_.device_id + " is offline");
        return;
    }
    // Each metric stands alone: one that does not fit refuses that write
    // only.
    for (const spb::Payload_Metric& metric : command.metrics()) {
        std::string why;
        const int32_t tag = tag_of(metric, why);
        if (tag < 0) {
            refuse("DCMD: " + why);
            continue;
        }
        const TagConfig& config = tags_[static_cast<size_t>(tag)];
        if (!config.writable) {
            refuse("DCMD: metric " + config.name + " is not writable");
            continue;
        }
        CommandValue value = command_value(metric, config, map_.layout(static_cast<size_t>(tag)));
        if (!value.ok) {
            refuse("DCMD: " + value.error);
            continue;
        }
        // True means queued, not written: the outcome shows later in the write figures and in the
        // value read back. The registers cover the whole tag, as the front writes them from offset
        // 0.
        if (!writes_.write(static_cast<size_t>(tag), std::move(value.registers))) {
            refuse("DCMD: metric " + config.name + ": too many writes waiting for the line");
        }
    }
}

}  // namespace kvgate
