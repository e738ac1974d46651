#include "config.h"

#include <toml++/toml.h>

#include <limits>
#include <set>

#include "client/text_file.h"
#include "gateway_figures.h"
#include "tag_map.h"

namespace kvgate {

namespace {

// Thrown inside the parser only, caught in parse_config_text.
struct Failure {
    ConfigError error;
};

class Reader {
  public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    [[noreturn]] void fail(const toml::source_region& where, const std::string& key,
                           const std::string& message) const {
        throw Failure{ConfigError{path_, static_cast<uint32_t>(where.begin.line),
                                  static_cast<uint32_t>(where.begin.column), key, message}};
    }

    // Every key of `table` must be one of `known`.
    void only(const toml::table& table, const std::string& prefix,
              std::initializer_list<std::string_view> known) const {
        for (auto&& [key, node] : table) {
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
        if (value < 0 || static_cast<uint64_t>(value) < low || static_cast<uint64_t>(value) > high) {
            fail(node->source(), prefix + std::string(key),
                 "must be " + std::to_string(low) + " to " + std::to_string(high));
        }
        return static_cast<uint32_t>(value);
    }

    bool flag(const toml::table& table, const std::string& prefix, std::string_view key,
              bool fallback) const {
        const toml::node* node = table.get(key);
        if (node == nullptr) {
            return fallback;
        }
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
        fail(table.get(key)->source(), prefix + std::string(key), message);
    }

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

  private:
    std::string path_;
};

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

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

void read_line(const Reader& reader, const toml::table& root, LineConfig& line) {
    const toml::table* table = reader.section(root, "", "line");
    if (table == nullptr) {
        return;
    }
    reader.only(*table, "line.",
                {"port", "baud", "timeout_ms", "retries", "span", "memory", "module", "hostlib"});
    line.port = reader.text(*table, "line.", "port", line.port);
    if (line.port.empty()) {
        reader.fail(table->get("port")->source(), "line.port", "must name a serial device or \"simulator\"");
    }
    line.baud = reader.number(*table, "line.", "baud", line.baud, 300, 115200);
    line.timeout_ms = reader.number(*table, "line.", "timeout_ms", line.timeout_ms, 1, 65535);
    line.retries = reader.number(*table, "line.", "retries", line.retries, 0, 255);
    line.span = reader.number(*table, "line.", "span", line.span, 1, 1000);
    line.memory = reader.text(*table, "line.", "memory", line.memory);
    line.module = reader.text(*table, "line.", "module", line.module);
    line.hostlib = reader.text(*table, "line.", "hostlib", line.hostlib);
    if (!line.memory.empty() && !line.simulator()) {
        reader.fail(table->get("memory")->source(), "line.memory",
                    "a memory file is for the built-in simulator only (port = \"simulator\")");
    }
}

void read_modbus(const Reader& reader, const toml::table& root, ModbusConfig& modbus) {
    const toml::table* table = reader.section(root, "", "modbus");
    if (table == nullptr) {
        return;
    }
    reader.only(*table, "modbus.",
                {"enabled", "listen", "unit_id", "other_unit_id", "max_clients", "idle_timeout_s",
                 "figures_base", "allow"});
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
        modbus.explicit_listen = true;
    }
    modbus.unit_id =
        static_cast<uint8_t>(reader.number(*table, "modbus.", "unit_id", modbus.unit_id, 0, 255));
    modbus.other_unit =
        reader.choice<UnitIdPolicy>(*table, "modbus.", "other_unit_id", "reject",
                                    {{"reject", UnitIdPolicy::Reject}, {"ignore", UnitIdPolicy::Ignore}},
                                    "must be \"reject\" (exception 0x0A) or \"ignore\" (no answer)");
    modbus.max_clients = reader.number(*table, "modbus.", "max_clients", modbus.max_clients, 1, 256);
    modbus.idle_timeout_s =
        reader.number(*table, "modbus.", "idle_timeout_s", modbus.idle_timeout_s, 1, 86400);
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
            modbus.allow.emplace_back(entry.as_string()->get());
        }
    }
}

void read_mqtt(const Reader& reader, const toml::table& root, MqttConfig& mqtt) {
    const toml::table* table = reader.section(root, "", "mqtt");
    if (table == nullptr) {
        return;
    }
    reader.only(*table, "mqtt.",
                {"enabled", "broker", "prefix", "client_id", "payload", "republish_s", "keepalive_s", "qos",
                 "reconnect_min_s", "reconnect_max_s", "credentials_file", "tls"});
    mqtt.enabled = reader.flag(*table, "mqtt.", "enabled", true);
    if (const toml::node* broker = table->get("broker")) {
        HostPort where;
        if (!split_host_port(reader.text(*table, "mqtt.", "broker", ""), where)) {
            reader.fail(broker->source(), "mqtt.broker", "must be ADDRESS:PORT, such as \"127.0.0.1:1883\"");
        }
        mqtt.host = where.host;
        mqtt.port = where.port;
    }
    mqtt.prefix = reader.text(*table, "mqtt.", "prefix", mqtt.prefix);
    if (mqtt.prefix.empty() || mqtt.prefix.find_first_of("+#") != std::string::npos ||
        mqtt.prefix.back() == '/') {
        reader.fail(table->get("prefix")->source(), "mqtt.prefix",
                    "must be a topic without wildcards (+, #) and without a trailing /");
    }
    mqtt.client_id = reader.text(*table, "mqtt.", "client_id", mqtt.client_id);
    mqtt.payload = reader.choice<PayloadStyle>(*table, "mqtt.", "payload", "plain",
                                               {{"plain", PayloadStyle::Plain}, {"json", PayloadStyle::Json}},
                                               "must be \"plain\" or \"json\"");
    mqtt.republish_s = reader.number(*table, "mqtt.", "republish_s", mqtt.republish_s, 0, 86400);
    mqtt.keepalive_s = reader.number(*table, "mqtt.", "keepalive_s", mqtt.keepalive_s, 5, 65535);
    mqtt.qos = static_cast<int>(reader.number(*table, "mqtt.", "qos", 1, 0, 2));
    mqtt.reconnect_min_s = reader.number(*table, "mqtt.", "reconnect_min_s", mqtt.reconnect_min_s, 1, 3600);
    mqtt.reconnect_max_s = reader.number(*table, "mqtt.", "reconnect_max_s", mqtt.reconnect_max_s, 1, 3600);
    if (mqtt.reconnect_max_s < mqtt.reconnect_min_s) {
        reader.fail(table->get("reconnect_max_s")->source(), "mqtt.reconnect_max_s",
                    "must not be below mqtt.reconnect_min_s");
    }
    mqtt.credentials_file = reader.text(*table, "mqtt.", "credentials_file", "");
    if (const toml::table* tls = reader.section(*table, "mqtt.", "tls")) {
        reader.only(*tls, "mqtt.tls.", {"cafile", "capath", "certfile", "keyfile", "insecure"});
        mqtt.tls_cafile = reader.text(*tls, "mqtt.tls.", "cafile", "");
        mqtt.tls_capath = reader.text(*tls, "mqtt.tls.", "capath", "");
        mqtt.tls_certfile = reader.text(*tls, "mqtt.tls.", "certfile", "");
        mqtt.tls_keyfile = reader.text(*tls, "mqtt.tls.", "keyfile", "");
        mqtt.tls_insecure = reader.flag(*tls, "mqtt.tls.", "insecure", false);
        if (!mqtt.tls()) {
            reader.fail(tls->source(), "mqtt.tls", "needs cafile or capath");
        }
        if (mqtt.tls_certfile.empty() != mqtt.tls_keyfile.empty()) {
            reader.fail(tls->source(), "mqtt.tls", "certfile and keyfile go together");
        }
    }
}

bool valid_name(const std::string& name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char ch : name) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '-' || ch == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

TagConfig read_tag(const Reader& reader, const toml::table& table, size_t index) {
    const std::string prefix = "tag[" + std::to_string(index) + "].";
    reader.only(table, prefix, {"name", "address", "count", "format", "poll_ms", "register", "writable"});
    TagConfig tag;
    for (const char* key : {"name", "address", "register"}) {
        if (table.get(key) == nullptr) {
            reader.fail(table.source(), prefix + key, "is missing");
        }
    }
    tag.name = reader.text(table, prefix, "name", "");
    if (!valid_name(tag.name)) {
        reader.fail(table.get("name")->source(), prefix + "name",
                    "must be 1 to 64 letters, digits, '_', '-' or '.' (it is an MQTT topic level)");
    }
    const std::string format = reader.text(table, prefix, "format", "unsigned");
    if (format == "bit") {
        tag.format.bit = true;
    } else if (std::optional<kvclient::Format> known = kvclient::format_from_name(format)) {
        tag.format.format = *known;
    } else {
        reader.fail(table.get("format")->source(), prefix + "format",
                    "unknown format \"" + format + "\" (unsigned, signed, 32-bit, hex, float or bit)");
    }
    tag.address_text = reader.text(table, prefix, "address", "");
    const kvclient::AddressParse parsed = kvclient::parse_address(
        tag.address_text, tag.format.bit ? kvclient::TimerView::Contact : kvclient::TimerView::Value);
    if (!parsed.ok) {
        reader.fail(table.get("address")->source(), prefix + "address", parsed.error);
    }
    tag.address = parsed.address;
    tag.count = reader.number(table, prefix, "count", 1, 1, 1000);
    tag.poll_ms = reader.number(table, prefix, "poll_ms", 1000, 10, 86400000);
    tag.reg = reader.number(table, prefix, "register", 0, 0, register_space - 1);
    tag.writable = reader.flag(table, prefix, "writable", false);
    return tag;
}

void read_tags(const Reader& reader, const toml::table& root, std::vector<TagConfig>& tags) {
    const toml::node* node = root.get("tag");
    if (node == nullptr) {
        throw Failure{ConfigError{reader.path(), 1, 1, "tag", "the file has no [[tag]]"}};
    }
    const toml::array* list = node->as_array();
    if (list == nullptr || !list->is_array_of_tables()) {
        reader.fail(node->source(), "tag", "must be tables: [[tag]]");
    }
    std::set<std::string> names;
    for (size_t index = 0; index < list->size(); ++index) {
        const toml::table& table = *list->get(index)->as_table();
        TagConfig tag = read_tag(reader, table, index);
        if (!names.insert(tag.name).second) {
            reader.fail(table.get("name")->source(), "tag[" + std::to_string(index) + "].name",
                        "duplicate name \"" + tag.name + "\"");
        }
        tags.push_back(std::move(tag));
    }
}

// A relative path in the file is taken from the file's own folder, so the
// file means the same wherever kvgate is started from.
std::string beside(const std::string& config_path, const std::string& path) {
    if (path.empty() || path.front() == '/') {
        return path;
    }
    const size_t slash = config_path.find_last_of('/');
    return slash == std::string::npos ? path : config_path.substr(0, slash + 1) + path;
}

Config read_config(const Reader& reader, const toml::table& root) {
    reader.only(root, "", {"line", "modbus", "mqtt", "tag", "log_level"});
    Config config;
    config.path = reader.path();
    const std::string level = reader.text(root, "", "log_level", "info");
    if (std::optional<LogLevel> known = log_level_from_name(level)) {
        config.log_level = *known;
    } else {
        reader.fail(root.get("log_level")->source(), "log_level", "must be error, warning, info or debug");
    }
    read_line(reader, root, config.line);
    read_modbus(reader, root, config.modbus);
    read_mqtt(reader, root, config.mqtt);
    read_tags(reader, root, config.tags);
    for (std::string* path : {&config.line.memory, &config.mqtt.credentials_file, &config.mqtt.tls_cafile,
                              &config.mqtt.tls_capath, &config.mqtt.tls_certfile, &config.mqtt.tls_keyfile}) {
        *path = beside(reader.path(), *path);
    }

    TagMap map;
    TagMapError error;
    if (!map.build(config.tags, error)) {
        const toml::table& table = *root.get("tag")->as_array()->get(error.tag)->as_table();
        const toml::node* node = table.get(error.key);
        reader.fail(node != nullptr ? node->source() : table.source(),
                    "tag[" + std::to_string(error.tag) + "]." + error.key, error.message);
    }
    return config;
}

}  // namespace

std::string ConfigError::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
           (key.empty() ? std::string() : key + ": ") + message;
}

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

ConfigResult parse_config_text(const std::string& text, const std::string& path) {
    ConfigResult result;
    const Reader reader(path);
    try {
        const toml::table root = toml::parse(text, path);
        result.config = read_config(reader, root);
    } catch (const toml::parse_error& error) {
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
    if (!kvclient::read_text_file(path, text)) {
        ConfigResult result;
        result.error = ConfigError{path, 0, 0, "", "cannot read the file"};
        return result;
    }
    return parse_config_text(text, path);
}

}  // namespace kvgate
