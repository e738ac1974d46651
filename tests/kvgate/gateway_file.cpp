/*
 * Turns the settings a test has chosen into the text of a gateway file. The Tag setters return the
 * tag itself, so calls can be chained, and nothing is rendered until text() is called.
 * GatewayFile::text() writes the sections in a fixed order and ends with the tag tables. Order
 * matters because in TOML a key belongs to the last table header above it.
 */
#include "gateway_file.h"

namespace kvgate_test {

namespace {

std::string number(const char* key, uint32_t value) {
    return std::string(key) + " = " + std::to_string(value) + "\n";
}

// The value is not escaped, so it must hold no double quote or backslash.
std::string quoted(const char* key, const std::string& value) {
    return std::string(key) + " = \"" + value + "\"\n";
}

std::string loopback(const char* key, uint16_t port) {
    return quoted(key, "127.0.0.1:" + std::to_string(port));
}

}  // namespace

Tag& Tag::name(std::string name) {
    name_ = std::move(name);
    return *this;
}

Tag& Tag::address(std::string address) {
    address_ = std::move(address);
    return *this;
}

Tag& Tag::format(std::string format) {
    format_ = std::move(format);
    return *this;
}

Tag& Tag::count(uint32_t count) {
    count_ = count;
    return *this;
}

Tag& Tag::poll_ms(std::optional<uint32_t> ms) {
    poll_ms_ = ms;
    return *this;
}

Tag& Tag::at(uint32_t first) {
    first_ = first;
    return *this;
}

Tag& Tag::writable() {
    writable_ = true;
    return *this;
}

Tag& Tag::more(std::string lines) {
    more_ = std::move(lines);
    return *this;
}

std::string Tag::text() const {
    std::string out = "\n[[tag]]\n" + quoted("name", name_) + quoted("address", address_);
    if (!format_.empty()) out += quoted("format", format_);
    if (count_) out += number("count", *count_);
    if (poll_ms_) out += number("poll_ms", *poll_ms_);
    // This tests whether a register was set, not its value, so at(0) still writes "register = 0".
    if (first_) out += number("register", *first_);
    if (writable_) out += "writable = true\n";
    // The extra lines come last but still inside this [[tag]] table, and must end in a newline so
    // the next table starts on its own line.
    return out + more_;
}

std::string tables(const std::vector<Tag>& tags) {
    std::string out;
    for (const Tag& tag : tags) out += tag.text();
    return out;
}

std::string GatewayFile::text() const {
    // Lines of head stand before the first header, which makes them top-level keys; after [line]
    // they would be read as keys of that table.
    std::string out = head + "[line]\n";
    if (!port.empty()) out += quoted("port", port);
    if (baud) out += number("baud", *baud);
    if (timeout_ms) out += number("timeout_ms", *timeout_ms);
    if (retries) out += number("retries", *retries);
    out += line_extra;
    if (modbus != 0) {
        out += "\n[modbus]\n" + loopback("listen", modbus);
        if (figures_base) out += number("figures_base", *figures_base);
        out += modbus_extra;
    }
    // Both broker sections get the same pair, so one reconnect_max_s governs them alike.
    const std::string reconnect = number("reconnect_min_s", 1) + number("reconnect_max_s", reconnect_max_s);
    if (mqtt != 0) {
        out += "\n[mqtt]\n" + loopback("broker", mqtt) + quoted("prefix", prefix) + number("republish_s", 0) +
               reconnect + quoted("payload", payload) + mqtt_extra;
    }
    if (sparkplug != 0) {
        out += "\n[sparkplug]\n" + loopback("broker", sparkplug) + quoted("group_id", "plant") +
               quoted("edge_node_id", "kv1") + quoted("device_id", device_id) +
               number("figures_s", figures_s) + reconnect + sparkplug_extra;
    }
    if (http != 0) out += "\n[http]\n" + loopback("listen", http) + http_extra;
    return out + tables(tags);
}

}  // namespace kvgate_test
