// The text of a kvgate file for a test, written here alone so that a
// change to the file's keys is made once: [line], each front the test
// gives a port (all on 127.0.0.1), then the tag tables. What a test leaves
// as it is, is what most live tests want.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvgate_test {

// One [[tag]] table: polled every 100 ms, read-only and in kvgate's own
// format unless set otherwise.
class Tag {
  public:
    Tag(std::string name, std::string address) : name_(std::move(name)), address_(std::move(address)) {}
    Tag& name(std::string name);
    Tag& address(std::string address);
    Tag& format(std::string format);
    Tag& count(uint32_t count);
    Tag& poll_ms(std::optional<uint32_t> ms);  // nullopt: kvgate's own interval
    Tag& at(uint32_t first);                   // its first Modbus register or coil
    Tag& writable();
    Tag& more(std::string lines);  // keys of the table not named here, a line each
    std::string text() const;

  private:
    std::string name_;
    std::string address_;
    std::string format_;
    std::optional<uint32_t> count_;
    std::optional<uint32_t> poll_ms_ = 100;
    std::optional<uint32_t> first_;  // nullopt: no Modbus, MQTT only
    bool writable_ = false;
    std::string more_;
};

// The tables of `tags`, in their order (a tag's index is its place here).
std::string tables(const std::vector<Tag>& tags);

struct GatewayFile {
    GatewayFile() = default;
    // The line at `line_port`, Modbus on 127.0.0.1:`modbus_port`.
    GatewayFile(std::string line_port, uint16_t modbus_port)
        : port(std::move(line_port)), modbus(modbus_port) {}

    std::string head;  // lines ahead of [line]: log_level ...

    // [line]; an empty port or a nullopt: the key is not written.
    std::string port;
    std::optional<uint32_t> baud = 115200;
    std::optional<uint32_t> timeout_ms = 1000;
    std::optional<uint32_t> retries = 1;
    std::string line_extra;  // more lines of [line]

    // [modbus] listening on this port; 0: no [modbus].
    uint16_t modbus = 0;
    std::optional<uint32_t> figures_base = 1000;
    std::string modbus_extra;

    // [mqtt] to a broker on this port; 0: no [mqtt]. No periodic republish.
    uint16_t mqtt = 0;
    std::string prefix = "plant/kv1";
    std::string payload = "plain";
    std::string mqtt_extra;

    // [sparkplug] to a broker on this port; 0: no [sparkplug]. Group
    // "plant", edge node "kv1".
    uint16_t sparkplug = 0;
    std::string device_id = "line1";
    uint32_t figures_s = 1;
    std::string sparkplug_extra;

    // A broker lost to [mqtt] or [sparkplug] is tried again after 1 s, and
    // then at most this far apart.
    uint32_t reconnect_max_s = 2;

    // [http] listening on this port; 0: no [http].
    uint16_t http = 0;
    std::string http_extra;

    std::vector<Tag> tags;

    std::string text() const;
};

}  // namespace kvgate_test
