/*
 * Builds the running form of a configuration and works out what a change from one configuration to
 * another requires. The comparisons at the top each cover one part of the settings; plan_reload
 * turns their answers into flags, matches new tags to old ones so that values can be kept, and
 * describe puts the flags into words. Nothing here carries out a reload: the plan is just data for
 * the caller. A setting missing from its comparison does not raise that part's flag when it
 * changes.
 */
#include "generation.h"

#include <tuple>

#include "line_thread.h"

namespace kvgate {

namespace {

TagMap laid_out(const std::vector<TagConfig>& tags) {
    TagMap map;
    TagMapError error;
    map.build(tags, error);  // the loader has checked it already
    return map;
}

// Two absent framings are equal; an absent one differs from a given one, whatever the given one
// says. Both must be present before they are dereferenced.
bool same_framing(const std::optional<kvclient::LineFraming>& a,
                  const std::optional<kvclient::LineFraming>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return std::tie(a->data_bits, a->parity, a->stop_bits) == std::tie(b->data_bits, b->parity, b->stop_bits);
}

bool same_line(const LineConfig& a, const LineConfig& b) {
    // span shapes the poll plan, not the port: it needs no reopening.
    return same_framing(a.framing, b.framing) &&
           std::tie(a.port, a.baud, a.timeout_ms, a.retries, a.break_ms, a.memory, a.module, a.hostlib) ==
               std::tie(b.port, b.baud, b.timeout_ms, b.retries, b.break_ms, b.memory, b.module, b.hostlib);
}

bool same_modbus(const ModbusConfig& a, const ModbusConfig& b) {
    return std::tie(a.enabled, a.host, a.port, a.unit_id, a.other_unit, a.max_clients, a.idle_timeout_s,
                    a.figures_base, a.allow) == std::tie(b.enabled, b.host, b.port, b.unit_id, b.other_unit,
                                                         b.max_clients, b.idle_timeout_s, b.figures_base,
                                                         b.allow);
}

// Serves both the plain MQTT settings and the connection inside the Sparkplug settings, so a field
// added here affects both flags.
bool same_connection(const MqttConfig& a, const MqttConfig& b) {
    return std::tie(a.enabled, a.host, a.port, a.prefix, a.client_id, a.payload, a.republish_s, a.keepalive_s,
                    a.qos, a.reconnect_min_s, a.reconnect_max_s, a.credentials_file, a.tls_cafile,
                    a.tls_capath, a.tls_certfile, a.tls_keyfile, a.tls_insecure) ==
           std::tie(b.enabled, b.host, b.port, b.prefix, b.client_id, b.payload, b.republish_s, b.keepalive_s,
                    b.qos, b.reconnect_min_s, b.reconnect_max_s, b.credentials_file, b.tls_cafile,
                    b.tls_capath, b.tls_certfile, b.tls_keyfile, b.tls_insecure);
}

bool same_sparkplug(const SparkplugConfig& a, const SparkplugConfig& b) {
    return std::tie(a.enabled, a.group_id, a.edge_node_id, a.device_id, a.primary_host_id, a.figures_s) ==
               std::tie(b.enabled, b.group_id, b.edge_node_id, b.device_id, b.primary_host_id, b.figures_s) &&
           same_connection(a.connection, b.connection);
}

bool same_http(const HttpConfig& a, const HttpConfig& b) {
    // refresh_ms is the page's: the next page served has it.
    return std::tie(a.enabled, a.host, a.port, a.max_clients) ==
           std::tie(b.enabled, b.host, b.port, b.max_clients);
}

// The same value: a value read under one may stand for the other.
bool same_value(const TagConfig& a, const TagConfig& b) {
    // Poll interval, register and writability are left out, as they do not change what the value
    // means: a tag that is just polled faster keeps its last value.
    return a.name == b.name && a.address_text == b.address_text && a.count == b.count &&
           kvclient::tag_format_name(a.format) == kvclient::tag_format_name(b.format);
}

// Stricter than same_value: a difference here marks the tags as changed even where the value is
// kept.
bool same_tag(const TagConfig& a, const TagConfig& b) {
    return same_value(a, b) && a.poll_ms == b.poll_ms && a.reg == b.reg && a.writable == b.writable;
}

}  // namespace

// Members are built in the order of their declaration, each from the one before, so config, map
// and store must stay in that order. The map is laid out from the member config, since settings
// has been moved from by then.
Generation::Generation(Config settings)
    : config(std::move(settings)), map(laid_out(config.tags)), store(map, poll_intervals(config)) {}

// Compares by position for the tags flag, but searches all old tags for the values to keep.
// Swapping tags A and B therefore sets plan.tags, gives kept = {1, 0} and leaves removed empty.
ReloadPlan plan_reload(const Config& before, const Config& after) {
    ReloadPlan plan;
    plan.line = !same_line(before.line, after.line);
    plan.modbus = !same_modbus(before.modbus, after.modbus);
    plan.mqtt = !same_connection(before.mqtt, after.mqtt);
    plan.http = !same_http(before.http, after.http);
    // Catches tags dropped from the end, which the loop over the new tags does not reach.
    plan.tags = before.tags.size() != after.tags.size();
    for (size_t index = 0; index < after.tags.size(); ++index) {
        int kept = -1;
        for (size_t old = 0; old < before.tags.size(); ++old) {
            // The search runs to the end, so if several old tags match, the last one's index is
            // kept.
            if (same_value(before.tags[old], after.tags[index])) kept = static_cast<int>(old);
        }
        plan.kept.push_back(kept);
        // The bounds test comes before the comparison, so an added tag past the end of the old
        // list counts as a change without reading before.tags there.
        plan.tags =
            plan.tags || index >= before.tags.size() || !same_tag(before.tags[index], after.tags[index]);
    }
    // Goes by name alone: a tag with the same name at a new address is not removed, though its
    // kept entry is -1.
    for (const TagConfig& old : before.tags) {
        bool present = false;
        for (const TagConfig& tag : after.tags) present = present || tag.name == old.name;
        if (!present) plan.removed.push_back(old.name);
    }
    // Has to follow the loop, where plan.tags gets its final value. Changed tags need a new birth
    // even if the node's settings are the same, but not while the node is disabled.
    plan.sparkplug =
        !same_sparkplug(before.sparkplug, after.sparkplug) || (after.sparkplug.enabled && plan.tags);
    return plan;
}

std::string describe(const ReloadPlan& plan) {
    if (plan.changes_nothing()) return "nothing changed";
    std::string text;
    // Puts the separator before each part but the first, giving for instance "the line is opened
    // again, new tags and intervals".
    const auto add = [&text](bool changed, const char* what) {
        if (!changed) return;
        text += text.empty() ? "" : ", ";
        text += what;
    };
    add(plan.line, "the line is opened again");
    add(plan.tags, "new tags and intervals");
    add(plan.modbus, "the Modbus server starts again");
    add(plan.mqtt, "the MQTT connection is made again");
    add(plan.sparkplug, "Sparkplug B births again");
    add(plan.http, "the page server starts again");
    return text;
}

}  // namespace kvgate
