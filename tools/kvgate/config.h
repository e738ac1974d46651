// kvgate's configuration: the line, the Modbus TCP server, the MQTT
// client and the tags, read from one TOML file. Every error names the file,
// the line and column and the key, so an operator can go straight to it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/address.h"
#include "client/value_format.h"

namespace kvgate {

struct LineConfig {
    std::string port = "simulator";  // a serial device, or "simulator" for the built-in one
    uint32_t baud = 9600;
    uint32_t timeout_ms = 3000;
    uint32_t retries = 3;
    uint32_t span = 64;  // most device elements one merged read may cover
    std::string memory;  // the built-in simulator only: a memory file to start from
    std::string module;  // empty: the default search, as kvhost does
    std::string hostlib;
    bool simulator() const { return port == "simulator"; }
};

enum class UnitIdPolicy : uint8_t { Reject, Ignore };

struct ModbusConfig {
    bool enabled = true;
    std::string host = "127.0.0.1";
    uint16_t port = 1502;
    bool explicit_listen = false;  // the file names an address
    uint8_t unit_id = 1;
    UnitIdPolicy other_unit = UnitIdPolicy::Reject;
    uint32_t max_clients = 8;
    uint32_t idle_timeout_s = 60;    // a client silent this long is dropped
    uint16_t figures_base = 0;       // first input register of the gateway's figures
    std::vector<std::string> allow;  // client addresses that may connect; empty: all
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

// What a tag holds: values in one of kvhost's formats, or bits.
struct TagFormat {
    bool bit = false;
    kvclient::Format format = kvclient::Format::Unsigned;  // when !bit
};

struct TagConfig {
    std::string name;
    std::string address_text;
    kvclient::Address address;
    uint32_t count = 1;
    TagFormat format;
    uint32_t poll_ms = 1000;
    uint32_t reg = 0;  // holding register, or coil for bits
    bool writable = false;
};

enum class LogLevel : uint8_t { Error, Warning, Info, Debug };

struct Config {
    std::string path;
    LineConfig line;
    ModbusConfig modbus;
    MqttConfig mqtt;
    std::vector<TagConfig> tags;
    LogLevel log_level = LogLevel::Info;
};

struct ConfigError {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string key;  // "tag[2].format", "modbus.listen", ...
    std::string message;
    std::string text() const;  // FILE:LINE:COLUMN: KEY: MESSAGE
};

struct ConfigResult {
    std::optional<Config> config;
    ConfigError error;
};

// Parses `text` as if read from `path`; the tag map's own checks
// (overlaps, the register range) are part of it.
ConfigResult parse_config_text(const std::string& text, const std::string& path);
ConfigResult load_config(const std::string& path);

std::optional<LogLevel> log_level_from_name(const std::string& name);

}  // namespace kvgate
