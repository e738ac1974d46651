#include "config.h"

#include <gtest/gtest.h>

namespace kvgate {
namespace {

const char* const one_tag = R"(
[[tag]]
name = "level"
address = "DM100"
register = 0
)";

TEST(KvgateConfig, ReadsEverySectionAndKeepsDefaultsForTheRest) {
    const ConfigResult result = parse_config_text(R"(
log_level = "debug"
[line]
port = "/dev/ttyUSB0"
baud = 38400
span = 32
[modbus]
listen = "0.0.0.0:502"
unit_id = 7
other_unit_id = "ignore"
allow = ["10.1.2.3"]
[mqtt]
broker = "[::1]:8883"
prefix = "plant/kv1"
payload = "json"
[mqtt.tls]
cafile = "/etc/ca.pem"
[[tag]]
name = "level"
address = "DM100"
count = 2
format = "32-bit"
poll_ms = 250
register = 10
writable = true
[[tag]]
name = "run"
address = "T5"
format = "bit"
register = 3
)",
                                                  "gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    const Config& config = *result.config;
    EXPECT_EQ(config.log_level, LogLevel::Debug);
    EXPECT_EQ(config.line.port, "/dev/ttyUSB0");
    EXPECT_EQ(config.line.baud, 38400u);
    EXPECT_EQ(config.line.timeout_ms, 3000u);
    EXPECT_EQ(config.line.span, 32u);
    EXPECT_EQ(config.modbus.host, "0.0.0.0");
    EXPECT_EQ(config.modbus.port, 502);
    EXPECT_TRUE(config.modbus.explicit_listen);
    EXPECT_EQ(config.modbus.unit_id, 7);
    EXPECT_EQ(config.modbus.other_unit, UnitIdPolicy::Ignore);
    EXPECT_EQ(config.modbus.allow, std::vector<std::string>{"10.1.2.3"});
    EXPECT_TRUE(config.mqtt.enabled);
    EXPECT_EQ(config.mqtt.host, "::1");
    EXPECT_EQ(config.mqtt.port, 8883);
    EXPECT_EQ(config.mqtt.payload, PayloadStyle::Json);
    EXPECT_TRUE(config.mqtt.tls());
    ASSERT_EQ(config.tags.size(), 2u);
    EXPECT_EQ(config.tags[0].count, 2u);
    EXPECT_EQ(config.tags[0].format.format, kvclient::Format::Bits32);
    EXPECT_EQ(config.tags[0].reg, 10u);
    EXPECT_TRUE(config.tags[0].writable);
    // A bit tag names the timer's contact, not its value.
    EXPECT_TRUE(config.tags[1].format.bit);
    EXPECT_EQ(config.tags[1].address.device_code, 133);
    EXPECT_EQ(config.tags[1].address.bit, 5);
    EXPECT_FALSE(config.tags[1].writable);
}

TEST(KvgateConfig, RelativePathsAreTakenFromTheFilesFolder) {
    const ConfigResult result = parse_config_text(
        std::string("[line]\nmemory = \"seed.txt\"\n[mqtt]\ncredentials_file = \"/etc/kvgate/creds\"\n"
                    "[mqtt.tls]\ncafile = \"ca/plant.pem\"\n") +
            one_tag,
        "/etc/kvgate/gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_EQ(result.config->line.memory, "/etc/kvgate/seed.txt");
    EXPECT_EQ(result.config->mqtt.credentials_file, "/etc/kvgate/creds");
    EXPECT_EQ(result.config->mqtt.tls_cafile, "/etc/kvgate/ca/plant.pem");
    EXPECT_EQ(result.config->mqtt.tls_certfile, "");
}

TEST(KvgateConfig, DefaultsListenOnLoopbackWithoutMqtt) {
    const ConfigResult result = parse_config_text(one_tag, "gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_EQ(result.config->modbus.host, "127.0.0.1");
    EXPECT_FALSE(result.config->modbus.explicit_listen);
    EXPECT_FALSE(result.config->mqtt.enabled);
    EXPECT_TRUE(result.config->line.simulator());
}

struct BadFile {
    const char* what;
    std::string text;
    uint32_t line;
    uint32_t column;
    const char* key;
    const char* message;  // a part of it
};

std::string tag(const std::string& body) {
    return "[[tag]]\n" + body;
}

TEST(KvgateConfig, EveryBadFileNamesFileLineColumnAndKey) {
    const BadFile cases[] = {
        {"syntax", "[line\nport = 1\n", 1, 6, "", ""},
        {"unknown top key", std::string("colour = \"red\"\n") + one_tag, 1, 1, "colour", "unknown key"},
        {"unknown line key", std::string("[line]\nspeed = 9600\n") + one_tag, 2, 1, "line.speed",
         "unknown key"},
        {"a password in the file", std::string("[mqtt]\npassword = \"x\"\n") + one_tag, 2, 1, "mqtt.password",
         "unknown key"},
        {"baud out of range", std::string("[line]\nbaud = 200\n") + one_tag, 2, 8, "line.baud",
         "300 to 115200"},
        {"text for a number", std::string("[line]\nbaud = \"fast\"\n") + one_tag, 2, 8, "line.baud",
         "whole number"},
        {"listen without port", std::string("[modbus]\nlisten = \"0.0.0.0\"\n") + one_tag, 2, 10,
         "modbus.listen", "ADDRESS:PORT"},
        {"bad unit policy", std::string("[modbus]\nother_unit_id = \"drop\"\n") + one_tag, 2, 17,
         "modbus.other_unit_id", "reject"},
        {"wildcard prefix", std::string("[mqtt]\nprefix = \"a/#\"\n") + one_tag, 2, 10, "mqtt.prefix",
         "wildcards"},
        {"no tags", "[line]\nport = \"simulator\"\n", 1, 1, "tag", "no [[tag]]"},
        {"missing register", tag("name = \"a\"\naddress = \"DM1\"\n"), 1, 1, "tag[0].register", "missing"},
        {"bad address", tag("name = \"a\"\naddress = \"QQ1\"\nregister = 0\n"), 3, 11, "tag[0].address", ""},
        {"unknown format", tag("name = \"a\"\naddress = \"DM1\"\nformat = \"bcd\"\nregister = 0\n"), 4, 10,
         "tag[0].format", "unknown format"},
        {"float on a timer", tag("name = \"a\"\naddress = \"T1\"\nformat = \"float\"\nregister = 0\n"), 4, 10,
         "tag[0].format", "float"},
        {"bit format on words", tag("name = \"a\"\naddress = \"DM1\"\nformat = \"bit\"\nregister = 0\n"), 4,
         10, "tag[0].format", "bit device"},
        {"word format on a relay", tag("name = \"a\"\naddress = \"MR100\"\nregister = 0\n"), 1, 1,
         "tag[0].format", "must be \"bit\""},
        {"read-only device writable", tag("name = \"a\"\naddress = \"AT1\"\nregister = 0\nwritable = true\n"),
         5, 12, "tag[0].writable", "cannot be written"},
        {"bad name", tag("name = \"a/b\"\naddress = \"DM1\"\nregister = 0\n"), 2, 8, "tag[0].name",
         "topic level"},
        {"duplicate name",
         tag("name = \"a\"\naddress = \"DM1\"\nregister = 0\n") +
             tag("name = \"a\"\naddress = \"DM2\"\nregister = 1\n"),
         6, 8, "tag[1].name", "duplicate"},
        {"overlapping registers",
         tag("name = \"a\"\naddress = \"DM1\"\ncount = 3\nregister = 0\n") +
             tag("name = \"b\"\naddress = \"DM9\"\nregister = 2\n"),
         9, 12, "tag[1].register", "register 2 is already tag \"a\""},
        {"32-bit value overlaps",
         tag("name = \"a\"\naddress = \"DM1\"\nformat = \"float\"\nregister = 5\n") +
             tag("name = \"b\"\naddress = \"DM9\"\nregister = 6\n"),
         9, 12, "tag[1].register", "register 6"},
        {"past 65535", tag("name = \"a\"\naddress = \"DM1\"\ncount = 2\nregister = 65535\n"), 5, 12,
         "tag[0].register", "past 65535"},
        {"count zero", tag("name = \"a\"\naddress = \"DM1\"\ncount = 0\nregister = 0\n"), 4, 9,
         "tag[0].count", "1 to 1000"},
        {"unknown tag key", tag("name = \"a\"\naddress = \"DM1\"\nregister = 0\nscale = 2\n"), 5, 1,
         "tag[0].scale", "unknown key"},
        {"memory file for a serial port",
         std::string("[line]\nport = \"/dev/ttyS0\"\nmemory = \"m.txt\"\n") + one_tag, 3, 10, "line.memory",
         "built-in simulator"},
    };
    for (const BadFile& bad : cases) {
        const ConfigResult result = parse_config_text(bad.text, "bad.toml");
        EXPECT_FALSE(result.config) << bad.what;
        EXPECT_EQ(result.error.file, "bad.toml") << bad.what;
        EXPECT_EQ(result.error.line, bad.line) << bad.what << ": " << result.error.text();
        EXPECT_EQ(result.error.column, bad.column) << bad.what << ": " << result.error.text();
        EXPECT_EQ(result.error.key, bad.key) << bad.what << ": " << result.error.text();
        EXPECT_NE(result.error.message.find(bad.message), std::string::npos)
            << bad.what << ": " << result.error.text();
        EXPECT_EQ(result.error.text().rfind("bad.toml:" + std::to_string(bad.line) + ":", 0), 0u) << bad.what;
    }
}

}  // namespace
}  // namespace kvgate
