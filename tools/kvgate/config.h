// kvgate's configuration: the line, the Modbus TCP server, the MQTT
// client and the tags, read from one TOML file. The tags are the client
// library's tag file (client/tag_file.h), read by its parser, and the line's
// settings are checked by the library as kvhost's options are. Every error
// names the file, the line and column and the key, so an operator can go
// straight to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "allow_list.h"
#include "client/line_framing.h"
#include "client/source_error.h"
#include "client/tag_file.h"

namespace kvgate {

struct LineConfig {
    std::string port =
        "simulator";  // a serial device, or "simulator" for the built-in one (warned when left out)
    uint32_t baud = 9600;
    uint32_t timeout_ms = 3000;
    uint32_t retries = 3;
    std::optional<kvclient::LineFraming> framing;  // serial devices only; none: the host library's
    uint32_t break_ms = 0;                         // serial devices only; 0: the host library's break
    uint32_t span = 64;                            // most device elements one merged read may cover
    std::string memory;                            // the built-in simulator only: a memory file to start from
    std::string module;                            // empty: the default search, as kvhost does
    std::string hostlib;
    bool simulator() const { return port == "simulator"; }
};

enum class UnitIdPolicy : uint8_t { Reject, Ignore };

struct ModbusConfig {
    // Off with modbus.enabled = false, or when the file has no [modbus]
    // table and no tag has a register.
    bool enabled = true;
    std::string host = "127.0.0.1";
    uint16_t port = 1502;
    bool explicit_listen = false;  // the file names an address
    uint8_t unit_id = 1;
    UnitIdPolicy other_unit = UnitIdPolicy::Reject;
    uint32_t max_clients = 8;
    uint32_t max_clients_per_address = 4;  // at most max_clients
    uint32_t idle_timeout_s = 60;          // a client silent this long is dropped
    uint16_t figures_base = 0;             // first input register of the gateway's figures
    std::vector<std::string> allow;        // client addresses that may connect; empty: all
    std::vector<AllowedNetwork> allowed;   // `allow`, read: addresses and networks
};

enum class PayloadStyle : uint8_t { Plain, Json };

struct MqttConfig {
    bool enabled = false;  // the file has an [mqtt] table
    std::string host = "127.0.0.1";
    uint16_t port = 1883;
    std::string prefix = "kvgate";
    std::string client_id = "kvgate";
    PayloadStyle payload = PayloadStyle::Plain;
    uint32_t republish_s = 60;
    uint32_t keepalive_s = 30;
    int qos = 1;
    uint32_t reconnect_min_s = 1;
    uint32_t reconnect_max_s = 30;
    std::string credentials_file;  // "username" and "password" lines; else the environment
    std::string tls_cafile;
    std::string tls_capath;
    std::string tls_certfile;
    std::string tls_keyfile;
    bool tls_insecure = false;
    bool tls() const { return !tls_cafile.empty() || !tls_capath.empty(); }
};

// A Sparkplug B edge node over its own broker connection: the node is this
// gateway, its one device the controller on the line.
struct SparkplugConfig {
    bool enabled = false;  // the file has a [sparkplug] table
    std::string group_id;
    std::string edge_node_id;
    std::string device_id;
    std::string primary_host_id;  // empty: births at once, no host to wait for
    uint32_t figures_s = 10;      // the gateway's figures in NDATA at most this often (0: births only)
    // The broker connection, with [mqtt]'s keys and defaults; the topics
    // and payload keys of [mqtt] do not apply.
    MqttConfig connection;
};

// The live page, its JSON and the metrics: off unless the file has an
// [http] table, and on loopback unless it names another address.
struct HttpConfig {
    bool enabled = false;
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    uint32_t max_clients = 8;    // connections served at once; more wait, then the kernel refuses
    uint32_t refresh_ms = 1000;  // how often the page asks for new values
};

// A tag as the tag file gives it: its register (holding register, or coil
// for bits) is there whenever Modbus is on.
using TagConfig = kvclient::Tag;

// The most values one tag may have: its registers and its MQTT payload stay
// of a size a client reads in one go.
constexpr uint32_t max_tag_values = 1000;

enum class LogLevel : uint8_t { Error, Warning, Info, Debug };

struct Config {
    std::string path;
    LineConfig line;
    ModbusConfig modbus;
    MqttConfig mqtt;
    SparkplugConfig sparkplug;
    HttpConfig http;
    std::vector<TagConfig> tags;
    LogLevel log_level = LogLevel::Info;
    // What the file's settings will likely cost, though they are not wrong:
    // a time-out shorter than the tags' longest reply needs.
    std::vector<std::string> warnings;
    // Where the keys that name files and addresses stand ("line.memory",
    // "mqtt.tls.cafile", "modbus.listen" ...), for the checks made once the
    // file is read (check_surroundings).
    std::map<std::string, kvclient::SourcePlace> places;
    kvclient::SourceError error_at(const std::string& key, const std::string& message) const;
};

// FILE:LINE:COLUMN: KEY: MESSAGE, the key "tag[2].format", "modbus.listen" ...
using ConfigError = kvclient::SourceError;

struct ConfigResult {
    std::optional<Config> config;
    ConfigError error;
};

// Parses `text` as if read from `path`; the line's checks, the tag map's
// own (overlaps, the register range) and the warnings are part of it.
ConfigResult parse_config_text(const std::string& text, const std::string& path);
ConfigResult load_config(const std::string& path);

std::optional<LogLevel> log_level_from_name(const std::string& name);

// The gateway's own topic levels under the prefix, which no tag may be named.
constexpr const char* reserved_tag_names[] = {"status"};

// The longest client id a broker must take, and the longest MQTT can carry.
constexpr size_t portable_client_id = 23;
constexpr size_t most_client_id = 65535;

}  // namespace kvgate
