/*
 * Turns one view of the running gateway into text: JSON for the tags and for the status, the
 * Prometheus format, and a single line for a service manager. The tag and metrics functions walk
 * the configured tags by index and use that index in the value store too, so a view's parts must
 * belong to one configuration. Ages and staleness are reckoned on the steady clock. The figures
 * are atomics loaded one by one, so an answer does not show a single instant. Rates need two
 * readings, so the status takes meters that its caller keeps between requests.
 */
#include "gateway_view.h"

#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "client/outcome.h"
#include "line_thread.h"
#include "tag_text.h"

namespace kvgate {

#ifndef KVGATE_VERSION
// Stands in when the build defines no version of its own.
#define KVGATE_VERSION "0.0.0"
#endif
// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be local to this source file.
const char* const gateway_version = KVGATE_VERSION;

namespace {

// In the order of kvclient::OutcomeKind.
constexpr const char* outcome_kind_labels[] = {"success",   "refused",      "timed_out", "controller_error",
                                               "bad_reply", "port_failure", "unknown",   "usage",
                                               "setup",     "stopped"};
constexpr size_t outcome_kinds = sizeof outcome_kind_labels / sizeof outcome_kind_labels[0];
// Counts on Stopped being the last kind: it must be 9 for the ten labels above. A new kind goes
// before it, with its label at the same position, or the labels after it name the wrong kinds.
static_assert(static_cast<size_t>(kvclient::OutcomeKind::Stopped) + 1 == outcome_kinds,
              "a label for every outcome kind");
// The loops below index failures_by_kind up to outcome_kinds - 1 without a check of their own, so
// the array must have at least that many slots.
static_assert(outcome_kinds <= outcome_kind_slots, "a figure for every outcome kind");

std::string listen_text(const std::string& host, uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Gives 0 for a tag never read, so callers that must tell that from a fresh value test read_ms
// themselves. It also gives 0 when the read is later than now_ms, which the caller took before the
// snapshot; the unsigned difference would otherwise wrap to a huge age.
uint64_t age_ms(const TagSnapshot& snapshot, uint64_t now_ms) {
    return snapshot.read_ms == 0 || now_ms < snapshot.read_ms ? 0 : now_ms - snapshot.read_ms;
}

// Fills the one member that belongs to the type, with anything but a counter stored as a gauge.
// The type must be the family's own, because the serializer picks the member to print by the
// family's type.
prometheus::ClientMetric metric(double value, prometheus::MetricType type,
                                std::vector<prometheus::ClientMetric::Label> labels = {}) {
    prometheus::ClientMetric out;
    out.label = std::move(labels);
    if (type == prometheus::MetricType::Counter) {
        out.counter.value = value;
    } else {
        out.gauge.value = value;
    }
    return out;
}

prometheus::MetricFamily family(std::string name, std::string help, prometheus::MetricType type) {
    prometheus::MetricFamily out;
    out.name = std::move(name);
    out.help = std::move(help);
    out.type = type;
    return out;
}

// For a family of one value without labels; passing one type to both the family and its metric
// keeps them in step.
prometheus::MetricFamily single(std::string name, std::string help, prometheus::MetricType type,
                                double value) {
    prometheus::MetricFamily out = family(std::move(name), std::move(help), type);
    out.metric.push_back(metric(value, type));
    return out;
}

}  // namespace

// The wall clock can jump when it is set, so it serves for points in time; ages and uptime are
// taken from the steady clock.
int64_t unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Gives, for example, "line COM1 at 38400 baud, 3 tag(s), 1 stale, round 250 ms, 4 failed
// request(s)". The stale count is taken once, so the cases below all judge the same number.
std::string service_status(const Config& config, const ValueStore& store, const GatewayFigures& figures) {
    const uint64_t now = steady_ms();
    const uint32_t stale = store.stale_tags(now);
    std::string text = "line " + config.line.port + " at " + std::to_string(config.line.baud) + " baud, " +
                       std::to_string(config.tags.size()) + " tag(s), ";
    // Tested first, so that a gateway which has not finished a request yet is not described as
    // having a line that does not answer.
    if (figures.requests_done.load() + figures.requests_failed.load() == 0) {
        text += "no read yet";
    } else if (stale == 0) {
        text += "all fresh";
    } else if (stale == config.tags.size()) {
        text += "none fresh (the line does not answer)";
    } else {
        text += std::to_string(stale) + " stale";
    }
    return text + ", round " + std::to_string(figures.round_ms.load()) + " ms, " +
           std::to_string(figures.requests_failed.load()) + " failed request(s)";
}

// A kind past the table gets "unknown", the same text as the real kind of that name, so the two
// cannot be told apart by the label.
std::string outcome_kind_label(size_t kind) {
    return kind < outcome_kinds ? outcome_kind_labels[kind] : "unknown";
}

// Turns a growing count into a rate over the time since the last reading it kept. The meter is
// shared by whichever requests ask, so the mutex keeps count_, at_ms_ and rate_ together.
double RateMeter::per_second(uint64_t count, uint64_t now_ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first call has nothing to compare with: it stores the starting point and reports 0.
    if (!started_) {
        started_ = true;
        count_ = count;
        at_ms_ = now_ms;
        return 0;
    }
    // Calls closer together than a second get the previous rate and leave the starting point
    // alone, so several pages polling at once do not shrink the window. From 500 at 10000 ms to
    // 530 at 12000 ms the rate is 30 * 1000 / 2000 = 15; a call at 12400 ms still returns 15.
    if (now_ms - at_ms_ >= 1000) {
        rate_ = static_cast<double>(count - count_) * 1000.0 / static_cast<double>(now_ms - at_ms_);
        count_ = count;
        at_ms_ = now_ms;
    }
    return rate_;
}

std::string tags_json(const GatewayView& view, uint64_t now_ms) {
    nlohmann::json tags = nlohmann::json::array();
    const Config& config = *view.config;
    for (size_t index = 0; index < config.tags.size(); ++index) {
        const TagConfig& tag = config.tags[index];
        const TagLayout& layout = view.map->layout(index);
        // Each tag is copied out separately, so two tags in one answer may come from different
        // moments. Passing now_ms judges staleness at the same time for all of them.
        const TagSnapshot snapshot = view.store->snapshot(index, now_ms);
        nlohmann::json entry = {{"name", tag.name},
                                {"address", tag.address_text},
                                {"format", std::string(kvclient::tag_format_name(tag.format))},
                                {"count", tag.count},
                                {"writable", tag.writable},
                                {"quality", snapshot.stale ? "stale" : "good"},
                                {"last_error", view.store->last_error(index)}};
        // Both branches are made json values because the conditional operator needs a common type;
        // a tag without a place on Modbus shows null.
        entry["register"] =
            layout.on_modbus ? nlohmann::json(layout.first_register) : nlohmann::json(nullptr);
        entry["space"] = layout.space == Space::Coil ? "coil" : "holding";
        // Null means never read. A stale tag that was read once still shows its last value, with
        // its age and quality to tell how old it is.
        if (snapshot.read_ms == 0) {
            entry["value"] = nullptr;
            entry["age_ms"] = nullptr;
        } else {
            entry["value"] = plain_value(tag, layout, snapshot.registers);
            entry["age_ms"] = age_ms(snapshot, now_ms);
        }
        tags.push_back(std::move(entry));
    }
    return nlohmann::json{{"tags", std::move(tags)}}.dump();
}

// The rates come from meters in `rates`, which must outlive the call: with fresh meters each time,
// reads_per_s and utilisation would stay 0.
std::string status_json(const GatewayView& view, LineRates& rates, uint64_t now_ms) {
    const Config& config = *view.config;
    const GatewayFigures& figures = *view.figures;
    // Loaded once, so that the two totals shown and the rate reckoned from their sum agree with
    // each other.
    const uint64_t done = figures.requests_done.load();
    const uint64_t failed = figures.requests_failed.load();
    nlohmann::json failures = nlohmann::json::object();
    // Starts at 1 to leave out success, which is no failure. Kinds that have not occurred appear
    // with 0, so the keys do not change.
    for (size_t kind = 1; kind < outcome_kinds; ++kind) {
        failures[outcome_kind_labels[kind]] = figures.failures_by_kind[kind].load();
    }
    // Microseconds of work per second, divided by a million, is the share of time in use: 600000
    // us in one second gives 0.6. The answer caps it at 1.
    const double busy = rates.busy_us.per_second(figures.line_busy_us.load(), now_ms) / 1e6;
    nlohmann::json line = {{"port", config.line.port},
                           {"baud", config.line.baud},
                           {"timeout_ms", config.line.timeout_ms},
                           {"retries", config.line.retries},
                           {"tags", config.tags.size()},
                           {"requests_done", done},
                           {"requests_failed", failed},
                           {"last_status", figures.last_status.load()},
                           {"reads_per_s", rates.reads.per_second(done + failed, now_ms)},
                           {"utilisation", std::min(busy, 1.0)},
                           {"round_ms", figures.round_ms.load()},
                           {"line_round_ms", figures.line_round_ms.load()},
                           {"overruns", figures.overruns.load()},
                           {"backoffs", figures.backoffs.load()},
                           {"stale_tags", view.store->stale_tags(now_ms)},
                           {"writes_done", figures.writes_done.load()},
                           {"writes_failed", figures.writes_failed.load()},
                           {"writes_partial", figures.writes_partial.load()},
                           {"failures", std::move(failures)}};
    // A front that is switched off shows just "enabled": false; its other keys are absent, and a
    // reader has to allow for that.
    nlohmann::json modbus = {{"enabled", config.modbus.enabled}};
    if (config.modbus.enabled) {
        modbus["listen"] = listen_text(config.modbus.host, config.modbus.port);
        modbus["clients"] = figures.modbus_clients.load();
        // The function may be unset, and calling an empty std::function throws, so an empty list
        // is given instead.
        modbus["peers"] = view.modbus_clients ? view.modbus_clients() : std::vector<std::string>();
    }
    nlohmann::json mqtt = {{"enabled", config.mqtt.enabled}};
    if (config.mqtt.enabled) {
        mqtt["broker"] = listen_text(config.mqtt.host, config.mqtt.port);
        mqtt["prefix"] = config.mqtt.prefix;
        mqtt["client_id"] = config.mqtt.client_id;
        mqtt["tls"] = config.mqtt.tls();
        mqtt["connected"] = figures.mqtt_connected.load() != 0;
    }
    // Sparkplug has a connection of its own, so its broker may differ from the one under "mqtt".
    const SparkplugConfig& node = config.sparkplug;
    nlohmann::json sparkplug = {{"enabled", node.enabled}};
    if (node.enabled) {
        sparkplug["broker"] = listen_text(node.connection.host, node.connection.port);
        sparkplug["group_id"] = node.group_id;
        sparkplug["edge_node_id"] = node.edge_node_id;
        sparkplug["device_id"] = node.device_id;
        sparkplug["connected"] = figures.sparkplug_connected.load() != 0;
    }
    // started_ms must come from the same steady clock as now_ms. The division drops the rest:
    // 61900 ms is an uptime of 61 s.
    return nlohmann::json{{"version", gateway_version},
                          {"config", config.path},
                          {"uptime_s", (now_ms - view.started_ms) / 1000},
                          {"refresh_ms", config.http.refresh_ms},
                          {"line", std::move(line)},
                          {"modbus", std::move(modbus)},
                          {"mqtt", std::move(mqtt)},
                          {"sparkplug", std::move(sparkplug)}}
        .dump();
}

// Collects the families in a vector and serializes them at the end. Counters are given as running
// totals, since Prometheus works out rates itself, and times are converted to seconds, its base
// unit.
std::string metrics_text(const GatewayView& view, uint64_t now_ms) {
    using prometheus::MetricType;
    const Config& config = *view.config;
    const GatewayFigures& figures = *view.figures;
    std::vector<prometheus::MetricFamily> out;

    // The information is in the label; the constant 1 just gives the label a sample to hang on.
    prometheus::MetricFamily build =
        family("kvgate_build_info", "kvgate's version; the value is always 1", MetricType::Gauge);
    build.metric.push_back(metric(1, MetricType::Gauge, {{"version", gateway_version}}));
    out.push_back(std::move(build));
    out.push_back(single("kvgate_start_time_seconds", "When the gateway started, in seconds since 1970",
                         MetricType::Gauge, static_cast<double>(view.started_unix_ms) / 1000.0));
    prometheus::MetricFamily line =
        family("kvgate_line_info", "The serial line; the value is always 1", MetricType::Gauge);
    line.metric.push_back(metric(1, MetricType::Gauge,
                                 {{"baud", std::to_string(config.line.baud)}, {"port", config.line.port}}));
    out.push_back(std::move(line));

    // Both outcomes are written even at 0, so each series exists from the first scrape.
    prometheus::MetricFamily requests =
        family("kvgate_line_requests_total", "Requests on the line by outcome", MetricType::Counter);
    requests.metric.push_back(metric(static_cast<double>(figures.requests_done.load()), MetricType::Counter,
                                     {{"outcome", "done"}}));
    requests.metric.push_back(metric(static_cast<double>(figures.requests_failed.load()), MetricType::Counter,
                                     {{"outcome", "failed"}}));
    out.push_back(std::move(requests));
    prometheus::MetricFamily failures =
        family("kvgate_line_failures_total", "Failed requests by the kind of failure", MetricType::Counter);
    for (size_t kind = 1; kind < outcome_kinds; ++kind) {
        failures.metric.push_back(metric(static_cast<double>(figures.failures_by_kind[kind].load()),
                                         MetricType::Counter, {{"kind", outcome_kind_labels[kind]}}));
    }
    out.push_back(std::move(failures));
    out.push_back(single("kvgate_line_busy_seconds_total", "Time the line spent on requests",
                         MetricType::Counter, static_cast<double>(figures.line_busy_us.load()) / 1e6));
    out.push_back(single("kvgate_line_round_seconds", "Time from one complete round of every tag to the next",
                         MetricType::Gauge, figures.round_ms.load() / 1000.0));
    out.push_back(single("kvgate_line_round_busy_seconds", "Time the line spent reading in the last round",
                         MetricType::Gauge, figures.line_round_ms.load() / 1000.0));
    out.push_back(single("kvgate_line_overruns_total", "Poll intervals that tags missed", MetricType::Counter,
                         figures.overruns.load()));
    out.push_back(single("kvgate_line_backoffs_total", "Times a failing tag was set to back off",
                         MetricType::Counter, static_cast<double>(figures.backoffs.load())));
    out.push_back(single("kvgate_line_last_status",
                         "Status code of the last failed request, 0 after a success", MetricType::Gauge,
                         figures.last_status.load()));

    // These count writes, apart from the request counters above.
    prometheus::MetricFamily writes =
        family("kvgate_writes_total", "Writes carried out on the line by outcome", MetricType::Counter);
    writes.metric.push_back(metric(figures.writes_done.load(), MetricType::Counter, {{"outcome", "done"}}));
    writes.metric.push_back(
        metric(figures.writes_failed.load(), MetricType::Counter, {{"outcome", "failed"}}));
    out.push_back(std::move(writes));
    // A family of its own rather than a third outcome: partial writes are already among the
    // failed, and a sum over the outcomes would count them twice.
    out.push_back(single("kvgate_writes_partial_total",
                         "Writes that failed part-way, leaving a tag partly written (among the failed)",
                         MetricType::Counter, figures.writes_partial.load()));

    // Both families are filled in one pass from the same snapshot, so a tag's freshness and age
    // always describe the same read.
    prometheus::MetricFamily good =
        family("kvgate_tag_good", "1 while the tag's value is fresh, 0 while it is stale", MetricType::Gauge);
    prometheus::MetricFamily age =
        family("kvgate_tag_age_seconds", "Time since the tag was last read; NaN before its first read",
               MetricType::Gauge);
    for (size_t index = 0; index < config.tags.size(); ++index) {
        const TagSnapshot snapshot = view.store->snapshot(index, now_ms);
        const std::vector<prometheus::ClientMetric::Label> labels = {{"tag", config.tags[index].name}};
        good.metric.push_back(metric(snapshot.stale ? 0 : 1, MetricType::Gauge, labels));
        // NaN keeps a tag never read apart from one read just now, for which age_ms also gives 0.
        // An age of 1500 ms is written as 1.5.
        age.metric.push_back(metric(snapshot.read_ms == 0 ? std::nan("") : age_ms(snapshot, now_ms) / 1000.0,
                                    MetricType::Gauge, labels));
    }
    out.push_back(std::move(good));
    out.push_back(std::move(age));
    // Counted by the store after the loop, so a read that arrives in between can make it differ
    // from the sum of the tags shown as stale.
    out.push_back(single("kvgate_stale_tags", "Tags whose values are stale", MetricType::Gauge,
                         view.store->stale_tags(now_ms)));

    out.push_back(single("kvgate_modbus_clients", "Modbus TCP clients connected", MetricType::Gauge,
                         figures.modbus_clients.load()));
    out.push_back(single("kvgate_mqtt_connected", "1 while connected to the MQTT broker", MetricType::Gauge,
                         figures.mqtt_connected.load()));
    out.push_back(single("kvgate_sparkplug_connected", "1 while the Sparkplug B node is connected",
                         MetricType::Gauge, figures.sparkplug_connected.load()));

    std::ostringstream text;
    prometheus::TextSerializer().Serialize(text, out);
    return text.str();
}

}  // namespace kvgate
