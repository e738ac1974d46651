/*
 * Turns the TOML text of a configuration into a Config, or into one error with its line, column
 * and key. parse_config_text parses the text, and read_config then takes the sections one after
 * another through a Reader, whose getters check type and range. The first failed check throws a
 * Failure that ends the reading and becomes the error. Tags are read after the Modbus section,
 * because they can switch Modbus off. Last come the checks that need several sections at once, and
 * what is doubtful but usable is gathered as warnings in the Config.
 */
#include "config.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>

#include "client/connection_check.h"
#include "client/text_file.h"
#include "gateway_figures.h"
#include "line_settings.h"
#include "tag_map.h"

namespace kvgate {

namespace {

// Thrown inside the parser only, caught in parse_config_text.
struct Failure {
    ConfigError error;
};

// The getters share one pattern: the table, the dotted prefix used in messages, the key, and a
// default. A missing key returns the default without checking it, so the caller must pass one that
// is valid. The Reader holds only the path; the tables belong to the parsed root.
class Reader {
  public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // Being noreturn, it lets a getter use the node right after a check, and lets choice end
    // without a return value.
    [[noreturn]] void fail(const toml::source_region& where, const std::string& key,
                           const std::string& message) const {
        throw Failure{ConfigError{path_, static_cast<uint32_t>(where.begin.line),
                                  static_cast<uint32_t>(where.begin.column), key, message}};
    }

    // Every key of `table` must be one of `known`.
    void only(const toml::table& table, const std::string& prefix,
              std::initializer_list<std::string_view> known) const {
        for (auto&& [key, node] : table) {
            // Without this check a misspelt key would leave its default in force with no word
            // said. Only the table's direct keys are compared, so a nested table such as tls needs
            // a call of its own.
            bool found = false;
            for (std::string_view name : known) {
                found = found || key.str() == name;
            }
            if (!found) {
                fail(key.source(), prefix + std::string(key.str()), "unknown key");
            }
        }
    }

    std::string text(const toml::table& table, const std::string& prefix, std::string_view key,
                     std::string fallback) const {
        // The fallback stands for a missing key only: a key given as "" returns the empty text,
        // which callers must refuse themselves where it makes no sense.
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_string()) {
            fail(node->source(), prefix + std::string(key), "must be a text in double quotes");
        }
        return std::string(node->as_string()->get());
    }

    uint32_t number(const toml::table& table, const std::string& prefix, std::string_view key,
                    uint32_t fallback, uint64_t low, uint64_t high) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_integer()) {
            fail(node->source(), prefix + std::string(key), "must be a whole number");
        }
        const int64_t value = node->as_integer()->get();
        // The sign is tested before the casts, since -1 as uint64_t would be 18446744073709551615.
        // The upper bound must itself fit 32 bits, or the cast on return would cut the value.
        if (value < 0 || static_cast<uint64_t>(value) < low || static_cast<uint64_t>(value) > high) {
            fail(node->source(), prefix + std::string(key),
                 "must be " + std::to_string(low) + " to " + std::to_string(high));
        }
        return static_cast<uint32_t>(value);
    }

    // A whole number, whatever its range: the client library's checks of
    // the line's settings say what is out of range, in kvhost's words.
    int64_t integer(const toml::table& table, const std::string& prefix, std::string_view key,
                    int64_t fallback) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_integer()) {
            fail(node->source(), prefix + std::string(key), "must be a whole number");
        }
        return node->as_integer()->get();
    }

    bool flag(const toml::table& table, const std::string& prefix, std::string_view key,
              bool fallback) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            return fallback;
        }
        // There is no conversion: 0, 1 and "true" in quotes are refused.
        if (!node->is_boolean()) {
            fail(node->source(), prefix + std::string(key), "must be true or false");
        }
        return node->as_boolean()->get();
    }

    // One of `names`, given as text; `fallback` names the default.
    template <typename Value>
    Value choice(const toml::table& table, const std::string& prefix, std::string_view key,
                 std::string_view fallback, std::initializer_list<std::pair<std::string_view, Value>> names,
                 const std::string& message) const {
        const std::string given = text(table, prefix, key, std::string(fallback));
        for (const auto& [name, value] : names) {
            if (name == given) {
                return value;
            }
        }
        // A missing key cannot get here as long as the fallback is itself one of the names,
        // because it then matches above. A fallback outside the list would make get return null on
        // this line.
        fail(table.get(key)->source(), prefix + std::string(key), message);
    }

    // Returns null when the section is absent, which callers take as "keep the defaults". The
    // pointer refers into the parsed root and is good only as long as that lives.
    const toml::table* section(const toml::table& parent, const std::string& prefix,
                               std::string_view key) const {
        const toml::node* node = parent.get(key);
        if (node == nullptr) {
            return nullptr;
        }
        if (!node->is_table()) {
            const std::string name = prefix + std::string(key);
            fail(node->source(), name, "must be a table ([" + name + "])");
        }
        return node->as_table();
    }

    const std::string& path() const { return path_; }

    // Keeps where `key` of `table` stands, when it is there.
    void keep_place(Config& config, const toml::table& table, const std::string& prefix,
                    std::string_view key) const {
        // The entry is filed under the full dotted name, such as "mqtt.client_id", which error_at
        // looks up later. A key that is absent gets no entry, so the presence of one also tells
        // that the file wrote the key.
        if (const toml::node* node = table.get(key)) {
            config.places[prefix + std::string(key)] =
                kvclient::SourcePlace{static_cast<uint32_t>(node->source().begin.line),
                                      static_cast<uint32_t>(node->source().begin.column)};
        }
    }

  private:
    std::string path_;
};

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// Cuts at the last colon, because an IPv6 address has colons of its own: "[::1]:1502" gives host
// ::1 and port 1502. The host is not checked to be an address here. The output is written only on
// success.
bool split_host_port(const std::string& text, HostPort& out) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) {
        return false;
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    uint32_t port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        // The port is tested before it grows by another digit, so it cannot overflow: it reaches
        // at most 65535 * 10 + 9 = 655359, and any further digit is then refused. A value such as
        // 70000 passes the loop and is caught below it.
        if (text[i] < '0' || text[i] > '9' || port > 65535) {
            return false;
        }
        port = port * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    if (port == 0 || port > 65535) {
        return false;
    }
    out.host = host;
    out.port = static_cast<uint16_t>(port);
    return true;
}

// The place of [line]'s `key`, or the top of the file for a key left out
// (a default, which the checks never refuse).
toml::source_region line_place(const toml::table* table, const char* key) {
    const toml::node* node = table != nullptr ? table->get(key) : nullptr;
    if (node != nullptr) {
        return node->source();
    }
    // Only the begin position is filled in, as that is all fail reads from a region.
    toml::source_region top;
    top.begin = toml::source_position{1, 1};
    return top;
}

// The values are read key by key and the connection is then judged as a whole. A file without
// [line] skips the reading but not the check, which then runs on the defaults.
void read_line(const Reader& reader, const toml::table& root, LineConfig& line) {
    const toml::table* table = reader.section(root, "", "line");
    if (table != nullptr) {
        reader.only(*table, "line.",
                    {"port", "baud", "framing", "break_ms", "timeout_ms", "retries", "span", "memory",
                     "module", "hostlib"});
        line.port = reader.text(*table, "line.", "port", line.port);
        if (line.port.empty()) {
            reader.fail(table->get("port")->source(), "line.port",
                        "must name a serial device or \"simulator\"");
        }
        // The settings the client library checks: whole numbers here, their
        // ranges there, as for kvhost's options. Past 32 bits a value is out
        // of every range here already.
        const auto setting = [&](const char* key, const kvclient::SettingRange* range, uint32_t fallback) {
            const int64_t value = reader.integer(*table, "line.", key, fallback);
            // Caught before the cast, which would turn 4294967296 into 0 and let it pass for
            // another setting. The fallback is a uint32_t and passes this test, so a failure means
            // that the key is in the table and get is not null.
            if (value < 0 || value > int64_t{UINT32_MAX}) {
                reader.fail(table->get(key)->source(), std::string("line.") + key,
                            range != nullptr ? kvclient::range_refusal(value, *range)
                                             : kvclient::rate_refusal(std::to_string(value)));
            }
            return static_cast<uint32_t>(value);
        };
        // The baud rate has no range to pass; the null pointer selects the wording for rates in
        // the refusal above.
        line.baud = setting("baud", nullptr, line.baud);
        line.break_ms = setting("break_ms", &kvclient::break_range, line.break_ms);
        if (table->get("break_ms") != nullptr && line.break_ms == 0) {
            // 0 is the session's "not given": a file that gives it means a break of nothing.
            reader.fail(table->get("break_ms")->source(), "line.break_ms",
                        kvclient::range_refusal(0, kvclient::break_range));
        }
        line.timeout_ms = setting("timeout_ms", &kvclient::timeout_range, line.timeout_ms);
        line.retries = setting("retries", &kvclient::retries_range, line.retries);
        // Framing is parsed only when the file gives it, so without the key the field stays as it
        // was. The empty fallback below is therefore not used.
        if (const toml::node* framing = table->get("framing")) {
            const std::string text = reader.text(*table, "line.", "framing", "");
            line.framing = kvclient::parse_framing(text);
            if (!line.framing) {
                reader.fail(framing->source(), "line.framing", kvclient::framing_refusal(text));
            }
        }
        line.span = reader.number(*table, "line.", "span", line.span, 1, 1000);
        line.memory = reader.text(*table, "line.", "memory", line.memory);
        line.module = reader.text(*table, "line.", "module", line.module);
        line.hostlib = reader.text(*table, "line.", "hostlib", line.hostlib);
        if (!line.memory.empty() && !line.simulator()) {
            reader.fail(table->get("memory")->source(), "line.memory",
                        "a memory file is for the built-in simulator only (port = \"simulator\")");
        }
    }
    // Only refusals count in this pass. Warnings are skipped, because read_config repeats the
    // check once the tags are known and collects the notes then.
    for (const kvclient::ConnectionNote& note :
         kvclient::check_connection(connection_options(line), line_setting_names)) {
        if (!note.warning) {
            reader.fail(line_place(table, line_key(note.setting)),
                        std::string(line_setting_names[note.setting]), note.text);
        }
    }
}

// Without the table everything stays at its defaults, and read_tags decides later whether Modbus
// stays on.
void read_modbus(const Reader& reader, const toml::table& root, ModbusConfig& modbus) {
    const toml::table* table = reader.section(root, "", "modbus");
    if (table == nullptr) {
        return;
    }
    reader.only(*table, "modbus.",
                {"enabled", "listen", "unit_id", "other_unit_id", "max_clients", "max_clients_per_address",
                 "idle_timeout_s", "figures_base", "allow"});
    // A [modbus] table that does not mention enabled switches Modbus on. The other optional
    // sections follow the same rule: writing the table is enough.
    modbus.enabled = reader.flag(*table, "modbus.", "enabled", true);
    if (const toml::node* listen = table->get("listen")) {
        const std::string text = reader.text(*table, "modbus.", "listen", "");
        HostPort where;
        if (!split_host_port(text, where)) {
            reader.fail(listen->source(), "modbus.listen",
                        "must be ADDRESS:PORT, such as \"127.0.0.1:1502\"");
        }
        modbus.host = where.host;
        modbus.port = where.port;
        // Records that the address came from the file, which the host and port alone cannot show
        // when the file repeats the defaults.
        modbus.explicit_listen = true;
    }
    modbus.unit_id =
        static_cast<uint8_t>(reader.number(*table, "modbus.", "unit_id", modbus.unit_id, 0, 255));
    modbus.other_unit =
        reader.choice<UnitIdPolicy>(*table, "modbus.", "other_unit_id", "reject",
                                    {{"reject", UnitIdPolicy::Reject}, {"ignore", UnitIdPolicy::Ignore}},
                                    "must be \"reject\" (exception 0x0A) or \"ignore\" (no answer)");
    modbus.max_clients = reader.number(*table, "modbus.", "max_clients", modbus.max_clients, 1, 256);
    // Must come after max_clients, which is its upper bound. The default is lowered to that bound
    // as well: with max_clients = 2 and nothing else given, the limit per address is at most 2,
    // not a larger default that the file never asked for.
    modbus.max_clients_per_address =
        reader.number(*table, "modbus.", "max_clients_per_address",
                      std::min(modbus.max_clients_per_address, modbus.max_clients), 1, modbus.max_clients);
    modbus.idle_timeout_s =
        reader.number(*table, "modbus.", "idle_timeout_s", modbus.idle_timeout_s, 1, 86400);
    // The highest base allowed still leaves room for the whole block: its last register is then
    // register_space - 1. This also keeps base + figure_count - 1 inside the space wherever the
    // block's end is worked out.
    modbus.figures_base = static_cast<uint16_t>(
        reader.number(*table, "modbus.", "figures_base", 0, 0, register_space - figure_count));
    if (const toml::node* allow = table->get("allow")) {
        const toml::array* list = allow->as_array();
        if (list == nullptr) {
            reader.fail(allow->source(), "modbus.allow",
                        "must be a list of addresses, such as [\"127.0.0.1\"]");
        }
        for (const toml::node& entry : *list) {
            if (!entry.is_string()) {
                reader.fail(entry.source(), "modbus.allow",
                            "every entry must be an address in double quotes");
            }
            // The text and its parsed network are appended in step, so the same index in allow and
            // allowed means the same entry. A bad entry throws in between, but the whole Config is
            // then dropped.
            modbus.allow.emplace_back(entry.as_string()->get());
            const AllowParse parsed = parse_allowed(modbus.allow.back());
            if (!parsed.network) {
                reader.fail(entry.source(), "modbus.allow", parsed.error);
            }
            modbus.allowed.push_back(*parsed.network);
        }
    }
}

// The broker connection's keys, the same in [mqtt] and [sparkplug].
void read_connection(const Reader& reader, const toml::table& table, const std::string& section,
                     MqttConfig& mqtt) {
    // The section name goes into each message, so one function can report "mqtt.broker" and
    // "sparkplug.broker". It does not check for unknown keys, as the two tables allow different
    // ones; the callers do that before they call.
    const std::string prefix = section + ".";
    if (const toml::node* broker = table.get("broker")) {
        HostPort where;
        if (!split_host_port(reader.text(table, prefix, "broker", ""), where)) {
            reader.fail(broker->source(), prefix + "broker",
                        "must be ADDRESS:PORT, such as \"127.0.0.1:1883\"");
        }
        mqtt.host = where.host;
        mqtt.port = where.port;
    }
    // The id already in mqtt serves as the default, so a caller that wants another default must
    // set it before the call, as read_sparkplug does.
    mqtt.client_id = reader.text(table, prefix, "client_id", mqtt.client_id);
    // The cast to unsigned matters where char is signed: bytes from 0x80 up, as in UTF-8 text,
    // would be negative and count as control characters.
    const bool control = std::any_of(mqtt.client_id.begin(), mqtt.client_id.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
    });
    // A default is checked too, and one made from long Sparkplug ids can exceed the limit. There
    // is then no client_id node to point at, so the error takes the place of the table. The length
    // is counted in bytes.
    if (mqtt.client_id.empty() || mqtt.client_id.size() > most_client_id || control) {
        const toml::node* node = table.get("client_id");
        reader.fail(node != nullptr ? node->source() : table.source(), prefix + "client_id",
                    "must be 1 to " + std::to_string(most_client_id) +
                        " characters, none of them a control character");
    }
    mqtt.keepalive_s = reader.number(table, prefix, "keepalive_s", mqtt.keepalive_s, 5, 65535);
    mqtt.reconnect_min_s = reader.number(table, prefix, "reconnect_min_s", mqtt.reconnect_min_s, 1, 3600);
    mqtt.reconnect_max_s = reader.number(table, prefix, "reconnect_max_s", mqtt.reconnect_max_s, 1, 3600);
    if (mqtt.reconnect_max_s < mqtt.reconnect_min_s) {
        reader.fail(table.get("reconnect_max_s")->source(), prefix + "reconnect_max_s",
                    "must not be below " + prefix + "reconnect_min_s");
    }
    // File paths are stored as written; read_config makes the relative ones relative to the
    // configuration's folder afterwards.
    mqtt.credentials_file = reader.text(table, prefix, "credentials_file", "");
    if (const toml::table* tls = reader.section(table, prefix, "tls")) {
        const std::string tls_prefix = prefix + "tls.";
        reader.only(*tls, tls_prefix, {"cafile", "capath", "certfile", "keyfile", "insecure"});
        mqtt.tls_cafile = reader.text(*tls, tls_prefix, "cafile", "");
        mqtt.tls_capath = reader.text(*tls, tls_prefix, "capath", "");
        mqtt.tls_certfile = reader.text(*tls, tls_prefix, "certfile", "");
        mqtt.tls_keyfile = reader.text(*tls, tls_prefix, "keyfile", "");
        mqtt.tls_insecure = reader.flag(*tls, tls_prefix, "insecure", false);
        // A tls table that does not turn TLS on is refused, so that its author is not left with a
        // plain connection while believing otherwise.
        if (!mqtt.tls()) {
            reader.fail(tls->source(), prefix + "tls", "needs cafile or capath");
        }
        // The two emptiness tests differ exactly when one file is given without the other. Both or
        // neither is accepted.
        if (mqtt.tls_certfile.empty() != mqtt.tls_keyfile.empty()) {
            reader.fail(tls->source(), prefix + "tls", "certfile and keyfile go together");
        }
    }
}

void read_mqtt(const Reader& reader, const toml::table& root, MqttConfig& mqtt) {
    const toml::table* table = reader.section(root, "", "mqtt");
    if (table == nullptr) {
        return;
    }
    // The list repeats the keys that read_connection reads. A key added there must be added here
    // and in read_sparkplug, or files that use it are refused as having an unknown key.
    reader.only(*table, "mqtt.",
                {"enabled", "broker", "prefix", "client_id", "payload", "republish_s", "keepalive_s", "qos",
                 "reconnect_min_s", "reconnect_max_s", "credentials_file", "tls"});
    mqtt.enabled = reader.flag(*table, "mqtt.", "enabled", true);
    read_connection(reader, *table, "mqtt", mqtt);
    mqtt.prefix = reader.text(*table, "mqtt.", "prefix", mqtt.prefix);
    // The test for empty comes first because back() on an empty string is undefined; the front()
    // further down relies on it too.
    if (mqtt.prefix.empty() || mqtt.prefix.find_first_of("+#") != std::string::npos ||
        mqtt.prefix.back() == '/') {
        reader.fail(table->get("prefix")->source(), "mqtt.prefix",
                    "must be a topic without wildcards (+, #) and without a trailing /");
    }
    if (mqtt.prefix.find('\0') != std::string::npos) {
        reader.fail(table->get("prefix")->source(), "mqtt.prefix", "must not hold a NUL character");
    }
    if (mqtt.prefix.front() == '$') {
        reader.fail(table->get("prefix")->source(), "mqtt.prefix",
                    "must not start with $: topics such as $SYS/ are the broker's own");
    }
    mqtt.payload = reader.choice<PayloadStyle>(*table, "mqtt.", "payload", "plain",
                                               {{"plain", PayloadStyle::Plain}, {"json", PayloadStyle::Json}},
                                               "must be \"plain\" or \"json\"");
    mqtt.republish_s = reader.number(*table, "mqtt.", "republish_s", mqtt.republish_s, 0, 86400);
    mqtt.qos = static_cast<int>(reader.number(*table, "mqtt.", "qos", 1, 0, 2));
}

// A Sparkplug id is one topic level: no '/', and none of the wildcards.
bool valid_sparkplug_id(const std::string& id) {
    return !id.empty() && id.size() <= 128 && id.find_first_of("/+#") == std::string::npos;
}

// Reads its own ids first and then the shared connection keys, because the default client id is
// put together from the ids.
void read_sparkplug(const Reader& reader, const toml::table& root, SparkplugConfig& sparkplug) {
    const toml::table* table = reader.section(root, "", "sparkplug");
    if (table == nullptr) {
        return;
    }
    reader.only(
        *table, "sparkplug.",
        {"enabled", "group_id", "edge_node_id", "device_id", "primary_host_id", "figures_s", "broker",
         "client_id", "keepalive_s", "reconnect_min_s", "reconnect_max_s", "credentials_file", "tls"});
    sparkplug.enabled = reader.flag(*table, "sparkplug.", "enabled", true);
    // The three ids are required as soon as the table exists, even with enabled = false. They are
    // looked for before any is read, so one left out is reported as missing rather than as an
    // invalid empty text.
    for (const char* key : {"group_id", "edge_node_id", "device_id"}) {
        if (table->get(key) == nullptr) {
            reader.fail(table->source(), std::string("sparkplug.") + key, "is missing");
        }
    }
    const std::pair<const char*, std::string*> ids[] = {{"group_id", &sparkplug.group_id},
                                                        {"edge_node_id", &sparkplug.edge_node_id},
                                                        {"device_id", &sparkplug.device_id},
                                                        {"primary_host_id", &sparkplug.primary_host_id}};
    for (const auto& [key, id] : ids) {
        *id = reader.text(*table, "sparkplug.", key, "");
        // primary_host_id is the one id that may be left out, and it then stays empty. Written as
        // "" it is refused, since a valid id has at least one character.
        if (table->get(key) != nullptr && !valid_sparkplug_id(*id)) {
            reader.fail(table->get(key)->source(), std::string("sparkplug.") + key,
                        "must be 1 to 128 characters without '/', '+' or '#' (it is a topic level)");
        }
    }
    sparkplug.figures_s = reader.number(*table, "sparkplug.", "figures_s", sparkplug.figures_s, 0, 86400);
    // Its own client id by default: two connections under one id would
    // throw each other off the broker.
    sparkplug.connection.client_id = "kvgate-" + sparkplug.group_id + "-" + sparkplug.edge_node_id;
    read_connection(reader, *table, "sparkplug", sparkplug.connection);
    // Copied so that code handling both broker connections alike, such as the client id checks in
    // read_config, can ask the connection itself whether it is in use.
    sparkplug.connection.enabled = sparkplug.enabled;
}

// As with the other optional sections, no table leaves the defaults as they are. The listen
// address is replaced only when given, host and port together.
void read_http(const Reader& reader, const toml::table& root, HttpConfig& http) {
    const toml::table* table = reader.section(root, "", "http");
    if (table == nullptr) {
        return;
    }
    reader.only(*table, "http.", {"enabled", "listen", "max_clients", "refresh_ms"});
    http.enabled = reader.flag(*table, "http.", "enabled", true);
    if (const toml::node* listen = table->get("listen")) {
        HostPort where;
        if (!split_host_port(reader.text(*table, "http.", "listen", ""), where)) {
            reader.fail(listen->source(), "http.listen", "must be ADDRESS:PORT, such as \"127.0.0.1:8080\"");
        }
        http.host = where.host;
        http.port = where.port;
    }
    http.max_clients = reader.number(*table, "http.", "max_clients", http.max_clients, 1, 64);
    http.refresh_ms = reader.number(*table, "http.", "refresh_ms", http.refresh_ms, 100, 60000);
}

// A tag's name is an MQTT topic level.
bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char ch : name) {
        // Explicit ASCII ranges keep the result independent of the locale and refuse accented
        // letters. "Pump-1.Speed" passes, while "pump/1" does not, since the slash would split the
        // topic level in two.
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '-' || ch == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The tags, by the client library's parser of tag files, and what the
// gateway asks of them beyond it: names that are topic levels, and a
// register for every tag whenever Modbus is on.
void read_tags(const Reader& reader, const std::string& text, const toml::table& root, ModbusConfig& modbus,
               std::vector<TagConfig>& tags) {
    // The library parses the whole text again by itself, so text must be the one root was made
    // from. Its errors already carry place and key and are passed on as they are.
    kvclient::TagFileResult parsed = kvclient::parse_tag_file(text, reader.path(), {max_tag_values});
    if (!parsed.ok) {
        throw Failure{parsed.error};
    }
    tags = std::move(parsed.tags);
    // The tags come from the library as plain structs without TOML nodes, so the place is asked of
    // the tag itself. The index goes into the key to tell which [[tag]] entry is meant.
    const auto fail = [&reader](const TagConfig& tag, size_t index, kvclient::TagKey key,
                                const std::string& message) {
        const kvclient::SourcePlace where = tag.place(key);
        throw Failure{ConfigError{
            reader.path(), where.line, where.column,
            kvclient::tag_key_prefix(index) + "." + std::string(kvclient::tag_key_name(key)), message}};
    };
    for (size_t index = 0; index < tags.size(); ++index) {
        if (!valid_name(tags[index].name)) {
            fail(tags[index], index, kvclient::TagKey::Name,
                 "must be 1 to 64 letters, digits, '_', '-' or '.' (it is an MQTT topic level)");
        }
        // The comparison is exact, so a reserved name in other letter case is accepted.
        for (const char* reserved : reserved_tag_names) {
            if (tags[index].name == reserved) {
                fail(tags[index], index, kvclient::TagKey::Name,
                     "\"" + tags[index].name + "\" is the gateway's own topic (PREFIX/" + reserved +
                         "): name the tag otherwise");
            }
        }
    }
    // Without a [modbus] table, a file whose tags have no registers is a
    // tag list: kvgate serves it on MQTT alone. A file where some tags have
    // one and some not is a register forgotten, not a choice.
    const bool modbus_table = root.get("modbus") != nullptr;
    const bool any_register =
        std::any_of(tags.begin(), tags.end(), [](const TagConfig& tag) { return tag.reg.has_value(); });
    // Overrides what read_modbus left in enabled, which is why that must have run before. A file
    // with no tags at all also ends up here, as any_of over nothing is false.
    if (!modbus_table && !any_register) {
        modbus.enabled = false;
        return;
    }
    // With Modbus switched off in the file, registers are optional, and a mix of tags with and
    // without them is accepted.
    if (!modbus.enabled) {
        return;
    }
    // Modbus is on from here, so the first tag without a register ends the reading. With registers
    // on two tags of three and no [modbus] table, it is the third that is reported.
    for (size_t index = 0; index < tags.size(); ++index) {
        if (!tags[index].reg) {
            fail(tags[index], index, kvclient::TagKey::Register,
                 modbus_table ? "is missing (every tag needs one while Modbus is on)"
                              : "is missing (other tags have one: without a [modbus] table, either every "
                                "tag has a register or none has, and then there is no Modbus)");
        }
    }
}

// A relative path in the file is taken from the file's own folder, so the
// file means the same wherever kvgate is started from.
std::string beside(const std::string& config_path, const std::string& path) {
    // An empty path means "not given" and must stay empty: joined to the folder it would look like
    // a file that was named. With the configuration at /etc/kvgate/gate.toml, "ca.pem" becomes
    // /etc/kvgate/ca.pem; a configuration path without a slash leaves it unchanged.
    if (path.empty() || path.front() == '/') {
        return path;
    }
    const size_t slash = config_path.find_last_of('/');
    return slash == std::string::npos ? path : config_path.substr(0, slash + 1) + path;
}

Config read_config(const Reader& reader, const std::string& text, const toml::table& root) {
    // "tag" is listed although no Reader function reads it, since read_tags leaves the entries to
    // the library's parser.
    reader.only(root, "", {"line", "modbus", "mqtt", "sparkplug", "http", "tag", "log_level"});
    Config config;
    config.path = reader.path();
    const std::string level = reader.text(root, "", "log_level", "info");
    if (std::optional<LogLevel> known = log_level_from_name(level)) {
        config.log_level = *known;
    } else {
        // The default "info" is a name that log_level_from_name knows, so a failure means the key
        // is in the file and get is not null.
        reader.fail(root.get("log_level")->source(), "log_level", "must be error, warning, info or debug");
    }
    read_line(reader, root, config.line);
    read_modbus(reader, root, config.modbus);
    read_mqtt(reader, root, config.mqtt);
    read_sparkplug(reader, root, config.sparkplug);
    read_http(reader, root, config.http);
    // The places are copied out because the TOML tree is gone once parsing returns, while error_at
    // may be asked about these keys later. The section readers have run by now and refused
    // anything under these names that is not a table.
    if (const toml::table* line = root.get_as<toml::table>("line")) {
        reader.keep_place(config, *line, "line.", "memory");
        reader.keep_place(config, *line, "line.", "port");
    }
    if (const toml::table* modbus = root.get_as<toml::table>("modbus")) {
        reader.keep_place(config, *modbus, "modbus.", "listen");
    }
    if (const toml::table* http = root.get_as<toml::table>("http")) {
        reader.keep_place(config, *http, "http.", "listen");
    }
    for (const char* section : {"mqtt", "sparkplug"}) {
        const toml::table* table = root.get_as<toml::table>(section);
        if (table == nullptr) {
            continue;
        }
        const std::string prefix = std::string(section) + ".";
        reader.keep_place(config, *table, prefix, "credentials_file");
        reader.keep_place(config, *table, prefix, "client_id");
        if (const toml::table* tls = table->get_as<toml::table>("tls")) {
            for (const char* key : {"cafile", "capath", "certfile", "keyfile"}) {
                reader.keep_place(config, *tls, prefix + "tls.", key);
            }
        }
    }
    // Must follow read_modbus, whose enabled flag it both reads and may clear.
    read_tags(reader, text, root, config.modbus, config.tags);
    // Done for both connections whether or not they are enabled, so a path in a Config means the
    // same in either case.
    for (MqttConfig* mqtt : {&config.mqtt, &config.sparkplug.connection}) {
        for (std::string* path : {&mqtt->credentials_file, &mqtt->tls_cafile, &mqtt->tls_capath,
                                  &mqtt->tls_certfile, &mqtt->tls_keyfile}) {
            *path = beside(reader.path(), *path);
        }
    }
    config.line.memory = beside(reader.path(), config.line.memory);
    const MqttConfig& plain = config.mqtt;
    const MqttConfig& sparkplug = config.sparkplug.connection;
    if (plain.enabled && sparkplug.enabled && plain.host == sparkplug.host && plain.port == sparkplug.port &&
        plain.client_id == sparkplug.client_id) {
        const toml::table& table = *root.get("sparkplug")->as_table();
        const toml::node* node = table.get("client_id");
        reader.fail(node != nullptr ? node->source() : table.source(), "sparkplug.client_id",
                    "is mqtt.client_id on the same broker: each connection needs its own");
    }

    // The map is built to find errors among the tags' registers and to work out the longest reply
    // below; it is not kept in the Config. It is built with Modbus off too.
    TagMap map;
    TagMapError error;
    if (!map.build(config.tags, error)) {
        const kvclient::SourcePlace where = config.tags[error.tag].place(error.key);
        throw Failure{ConfigError{reader.path(), where.line, where.column,
                                  kvclient::tag_key_prefix(error.tag) + "." + error.key, error.message}};
    }
    // The same check as in read_line, now with the time the longest reply to the tags takes, which
    // needs the finished map. What it notes becomes warnings and does not stop the start.
    for (const kvclient::ConnectionNote& note :
         kvclient::check_connection(connection_options(config.line), line_setting_names,
                                    kvclient::ExchangeNeed{longest_reply_ms(config, map), "the tags'"})) {
        config.warnings.push_back(note.text);
    }
    for (const auto& [section, connection] : {std::pair<const char*, const MqttConfig*>{"mqtt", &config.mqtt},
                                              {"sparkplug", &config.sparkplug.connection}}) {
        // An id the file writes; the defaults are ones brokers take.
        const std::string& id = connection->client_id;
        // Relies on the places kept above: an entry exists only when the file has the key. An id
        // that is short enough but has a dot, such as "plant.gw", gets the warning, while
        // "plant-gw" does not, as '-' and '_' are let through.
        const bool written = config.places.count(std::string(section) + ".client_id") != 0;
        if (connection->enabled && written &&
            (id.size() > portable_client_id || !std::all_of(id.begin(), id.end(), [](char ch) {
                 return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        ch == '-' || ch == '_';
             }))) {
            config.warnings.push_back(
                std::string(section) + ".client_id \"" + id + "\": a broker need only take 1 to " +
                std::to_string(portable_client_id) +
                " letters and digits, and may refuse this one (\"identifier rejected\")");
        }
    }
    const toml::table* line = root.get_as<toml::table>("line");
    // Covers a missing [line] as well as one without port. Writing port = "simulator" silences the
    // warning, because the choice is then stated.
    if (line == nullptr || line->get("port") == nullptr) {
        // Said at --check and at every start: values from the simulator must
        // never pass for a plant's because [line] was left out.
        config.warnings.push_back(
            "the file names no line (no line.port): kvgate runs the host library's built-in simulator, "
            "not a controller; write port = \"simulator\" in [line] to say so, or name the serial device");
    }
    // Has to come after read_tags, which may have switched Modbus off for a file whose tags have
    // no registers.
    if (!config.modbus.enabled && !config.mqtt.enabled && !config.sparkplug.enabled && !config.http.enabled) {
        config.warnings.push_back(
            "no client can see the tags: Modbus is off and MQTT is off (the file has no [mqtt] table, or "
            "mqtt.enabled = false), and so are Sparkplug B and the page; kvgate only polls the line");
    }
    return config;
}

}  // namespace

// For problems that show only after parsing, when the TOML tree is gone. A key without a recorded
// place, for instance one the file leaves out, is reported at the top of the file, 1:1.
kvclient::SourceError Config::error_at(const std::string& key, const std::string& message) const {
    const auto found = places.find(key);
    const kvclient::SourcePlace place = found != places.end() ? found->second : kvclient::SourcePlace{1, 1};
    return kvclient::SourceError{path, place.line, place.column, key, message};
}

// Names must match exactly, so "Info" or "warn" gives nullopt and the caller decides what to
// report.
std::optional<LogLevel> log_level_from_name(const std::string& name) {
    constexpr std::pair<std::string_view, LogLevel> names[] = {{"error", LogLevel::Error},
                                                               {"warning", LogLevel::Warning},
                                                               {"info", LogLevel::Info},
                                                               {"debug", LogLevel::Debug}};
    for (const auto& [text, level] : names) {
        if (text == name) {
            return level;
        }
    }
    return std::nullopt;
}

// The one place where both kinds of failure are caught: syntax errors from the TOML library and
// Failure from the checks. The config is assigned only after read_config has returned, so a failed
// read leaves no half-filled one behind. The root table lives only inside the try block, so a
// Config must hold copies and no pointers into it.
ConfigResult parse_config_text(const std::string& text, const std::string& path) {
    ConfigResult result;
    const Reader reader(path);
    try {
        const toml::table root = toml::parse(text, path);
        result.config = read_config(reader, text, root);
    } catch (const toml::parse_error& error) {
        // The key stays empty because a syntax error belongs to no key.
        result.error = ConfigError{path, static_cast<uint32_t>(error.source().begin.line),
                                   static_cast<uint32_t>(error.source().begin.column), "",
                                   std::string(error.description())};
    } catch (const Failure& failure) {
        result.error = failure.error;
    }
    return result;
}

ConfigResult load_config(const std::string& path) {
    std::string text;
    if (std::string why; !kvclient::read_text_file(path, text, &why)) {
        ConfigResult result;
        // Line and column 0 mark an error about the file as a whole, as no text was read that a
        // place could refer to.
        result.error = ConfigError{path, 0, 0, "", "cannot read the file: " + why};
        return result;
    }
    return parse_config_text(text, path);
}

}  // namespace kvgate
