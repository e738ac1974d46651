#include "config.h"

#include <gtest/gtest.h>

#include "tag_map.h"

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
[[tag]]
name = "done"
address = "C7"
contact = true
register = 4
[[tag]]
name = "pumps"
address = "MR1000"
count = 4
register = 5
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
    ASSERT_EQ(config.tags.size(), 4u);
    EXPECT_EQ(config.tags[0].count, 2u);
    EXPECT_EQ(config.tags[0].format.format, kvclient::Format::Bits32);
    EXPECT_EQ(config.tags[0].reg, 10u);
    EXPECT_TRUE(config.tags[0].writable);
    // A bit tag names the timer's contact, not its value.
    EXPECT_TRUE(config.tags[1].format.bit);
    EXPECT_EQ(config.tags[1].address.device_code, 133);
    EXPECT_EQ(config.tags[1].address.bit, 5);
    EXPECT_FALSE(config.tags[1].writable);
    // kvhost's keys: contact = true names the contact as "bit" does, and a
    // relay without a format is bits.
    EXPECT_TRUE(config.tags[2].format.bit);
    EXPECT_EQ(config.tags[2].address.device_code, 134);
    EXPECT_EQ(config.tags[2].address.bit, 7);
    EXPECT_TRUE(config.tags[3].format.bit);
    EXPECT_EQ(config.tags[3].count, 4u);
    EXPECT_TRUE(config.modbus.enabled);
}

// The tags are the client library's tag file: a whole gateway file reads
// there as the same tags, its other tables passed over.
TEST(KvgateConfig, TheTagsAreWhatTheTagFileParserReads) {
    const std::string text =
        std::string("log_level = \"debug\"\n[line]\nbaud = 38400\n[modbus]\nunit_id = 7\n") +
        "[mqtt]\nprefix = \"p\"\n[mqtt.tls]\ncafile = \"ca.pem\"\n" +
        "[[tag]]\nname = \"a\"\naddress = \"DM1\"\ncount = 2\nformat = \"float\"\n"
        "poll_ms = 250\nregister = 10\nwritable = true\n" +
        "[[tag]]\nname = \"b\"\naddress = \"T5\"\ncontact = true\nregister = 0\n";
    const ConfigResult gateway = parse_config_text(text, "gw.toml");
    ASSERT_TRUE(gateway.config) << gateway.error.text();
    const kvclient::TagFileResult tags = kvclient::parse_tag_file(text, "gw.toml");
    ASSERT_TRUE(tags.ok) << tags.error.text();
    ASSERT_EQ(tags.tags.size(), gateway.config->tags.size());
    for (size_t index = 0; index < tags.tags.size(); ++index) {
        const TagConfig& mine = gateway.config->tags[index];
        const kvclient::Tag& theirs = tags.tags[index];
        EXPECT_EQ(mine.name, theirs.name);
        EXPECT_EQ(mine.address.device_code, theirs.address.device_code);
        EXPECT_EQ(mine.address.address, theirs.address.address);
        EXPECT_EQ(mine.address.bit, theirs.address.bit);
        EXPECT_EQ(mine.count, theirs.count);
        EXPECT_EQ(mine.format.bit, theirs.format.bit);
        EXPECT_EQ(mine.format.format, theirs.format.format);
        EXPECT_EQ(mine.poll_ms, theirs.poll_ms);
        EXPECT_EQ(mine.reg, theirs.reg);
        EXPECT_EQ(mine.writable, theirs.writable);
    }
    // Two floats: four words read, four registers served.
    EXPECT_EQ(tags.tags[0].plan.elements, 4u);
    TagMap map;
    TagMapError error;
    ASSERT_TRUE(map.build(gateway.config->tags, error)) << error.message;
    EXPECT_EQ(map.layout(0).registers, 4u);
}

// A kvhost tag list, no [modbus] and no registers, is served on MQTT
// alone: Modbus is off and the tags are still laid out for polling.
TEST(KvgateConfig, ATagListWithoutRegistersHasNoModbus) {
    const ConfigResult result = parse_config_text(
        "[[tag]]\nname = \"speed\"\naddress = \"DM201\"\n[[tag]]\nname = \"relay\"\naddress = "
        "\"MR500\"\ncount = 3\n",
        "tags.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_FALSE(result.config->modbus.enabled);
    TagMap map;
    TagMapError error;
    ASSERT_TRUE(map.build(result.config->tags, error)) << error.message;
    EXPECT_FALSE(map.layout(1).on_modbus);
    EXPECT_EQ(map.layout(1).space, Space::Coil);
    EXPECT_EQ(map.layout(1).elements, 3u);
    EXPECT_EQ(map.tag_at(Space::Coil, 0), -1);
    EXPECT_EQ(map.tag_at(Space::Holding, 0), -1);
    // With neither Modbus nor MQTT no client sees them: said, not refused.
    ASSERT_EQ(result.config->warnings.size(), 1u);
    EXPECT_EQ(result.config->warnings[0].rfind("no client can see the tags", 0), 0u);
    const ConfigResult published =
        parse_config_text("[mqtt]\n[[tag]]\nname = \"speed\"\naddress = \"DM201\"\n", "tags.toml");
    ASSERT_TRUE(published.config) << published.error.text();
    EXPECT_FALSE(published.config->modbus.enabled);
    EXPECT_TRUE(published.config->mqtt.enabled);
    EXPECT_TRUE(published.config->warnings.empty());
}

// A time-out shorter than the tags' longest reply needs is said, in the
// client library's words, and does not refuse the file.
TEST(KvgateConfig, AShortTimeOutIsAWarning) {
    const std::string tags = "[[tag]]\nname = \"t\"\naddress = \"T0\"\ncount = 48\nregister = 0\n";
    const ConfigResult slow = parse_config_text("[line]\ntimeout_ms = 1000\n" + tags, "gw.toml");
    ASSERT_TRUE(slow.config) << slow.error.text();
    ASSERT_EQ(slow.config->warnings.size(), 1u);
    EXPECT_EQ(
        slow.config->warnings[0],
        "line.timeout_ms 1000 ms is shorter than the tags' longest reply needs at 9600 baud (about 1533 "
        "ms): replies will time out, or arrive late and be taken for the next one");
    const ConfigResult enough = parse_config_text("[line]\ntimeout_ms = 1533\n" + tags, "gw.toml");
    ASSERT_TRUE(enough.config) << enough.error.text();
    EXPECT_TRUE(enough.config->warnings.empty());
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

TEST(KvgateConfig, SparkplugHasItsIdsAndItsOwnConnection) {
    const ConfigResult result = parse_config_text(std::string(R"([mqtt]
broker = "127.0.0.1:1883"

[sparkplug]
broker = "10.0.0.5:8883"
group_id = "plant"
edge_node_id = "kv1"
device_id = "line1"
primary_host_id = "scada"
keepalive_s = 20
credentials_file = "sparkplug.cred"
[sparkplug.tls]
cafile = "ca.pem"
)") + one_tag,
                                                  "/etc/kvgate/gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    const SparkplugConfig& sparkplug = result.config->sparkplug;
    EXPECT_TRUE(sparkplug.enabled);
    EXPECT_EQ(sparkplug.group_id, "plant");
    EXPECT_EQ(sparkplug.edge_node_id, "kv1");
    EXPECT_EQ(sparkplug.device_id, "line1");
    EXPECT_EQ(sparkplug.primary_host_id, "scada");
    EXPECT_EQ(sparkplug.figures_s, 10u);
    EXPECT_EQ(sparkplug.connection.host, "10.0.0.5");
    EXPECT_EQ(sparkplug.connection.port, 8883);
    EXPECT_EQ(sparkplug.connection.keepalive_s, 20u);
    EXPECT_EQ(sparkplug.connection.client_id, "kvgate-plant-kv1");
    EXPECT_EQ(sparkplug.connection.credentials_file, "/etc/kvgate/sparkplug.cred");
    EXPECT_EQ(sparkplug.connection.tls_cafile, "/etc/kvgate/ca.pem");
    // The plain front keeps its own.
    EXPECT_EQ(result.config->mqtt.client_id, "kvgate");
    EXPECT_EQ(result.config->mqtt.keepalive_s, 30u);
    EXPECT_FALSE(result.config->mqtt.tls());
}

TEST(KvgateConfig, DefaultsListenOnLoopbackWithoutMqtt) {
    const ConfigResult result = parse_config_text(one_tag, "gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_EQ(result.config->modbus.host, "127.0.0.1");
    EXPECT_FALSE(result.config->modbus.explicit_listen);
    EXPECT_FALSE(result.config->mqtt.enabled);
    EXPECT_FALSE(result.config->sparkplug.enabled);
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
        // The line's settings in kvhost's words for its options.
        {"baud out of range", std::string("[line]\nbaud = 200\n") + one_tag, 2, 8, "line.baud",
         "\"200\" is not a rate a serial port takes (300, 600, 1200"},
        {"baud between the rates", std::string("[line]\nport = \"/dev/ttyS0\"\nbaud = 12345\n") + one_tag, 3,
         8, "line.baud",
         "\"12345\" is not a rate a serial port takes (300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, "
         "57600, 115200)"},
        {"negative baud", std::string("[line]\nbaud = -9600\n") + one_tag, 2, 8, "line.baud",
         "\"-9600\" is not a rate"},
        {"framing of the simulator", std::string("[line]\nframing = \"8N1\"\n") + one_tag, 2, 11,
         "line.framing", "sets the line of a serial device (line.port); the built-in simulator has no line"},
        {"framing unknown", std::string("[line]\nport = \"/dev/ttyS0\"\nframing = \"9X3\"\n") + one_tag, 3,
         11, "line.framing", "\"9X3\" is not a framing such as 8E1 or 8N1"},
        {"break of the simulator", std::string("[line]\nbreak_ms = 20\n") + one_tag, 2, 12, "line.break_ms",
         "sets the break of a serial device (line.port); the built-in simulator keeps its own"},
        {"break of nothing", std::string("[line]\nport = \"/dev/ttyS0\"\nbreak_ms = 0\n") + one_tag, 3, 12,
         "line.break_ms", "0 is out of range (1 to 255)"},
        {"time-out past the record", std::string("[line]\ntimeout_ms = 70000\n") + one_tag, 2, 14,
         "line.timeout_ms", "70000 is out of range (1 to 65535)"},
        {"retries past the record", std::string("[line]\nretries = 256\n") + one_tag, 2, 11, "line.retries",
         "256 is out of range (0 to 255)"},
        {"text for a number", std::string("[line]\nbaud = \"fast\"\n") + one_tag, 2, 8, "line.baud",
         "whole number"},
        {"listen without port", std::string("[modbus]\nlisten = \"0.0.0.0\"\n") + one_tag, 2, 10,
         "modbus.listen", "ADDRESS:PORT"},
        {"bad unit policy", std::string("[modbus]\nother_unit_id = \"drop\"\n") + one_tag, 2, 17,
         "modbus.other_unit_id", "reject"},
        {"wildcard prefix", std::string("[mqtt]\nprefix = \"a/#\"\n") + one_tag, 2, 10, "mqtt.prefix",
         "wildcards"},
        {"no tags", "[line]\nport = \"simulator\"\n", 1, 1, "tag", "no [[tag]]"},
        {"missing register", "[modbus]\n" + tag("name = \"a\"\naddress = \"DM1\"\n"), 2, 1, "tag[0].register",
         "is missing (every tag needs one while Modbus is on)"},
        {"a register forgotten",
         tag("name = \"a\"\naddress = \"DM1\"\nregister = 0\n") + tag("name = \"b\"\naddress = \"DM2\"\n"), 5,
         1, "tag[1].register", "other tags have one"},
        {"missing address", tag("name = \"a\"\nregister = 0\n"), 1, 1, "tag[0].address", "is missing"},
        {"bad address", tag("name = \"a\"\naddress = \"QQ1\"\nregister = 0\n"), 3, 11, "tag[0].address", ""},
        {"unknown format", tag("name = \"a\"\naddress = \"DM1\"\nformat = \"bcd\"\nregister = 0\n"), 4, 10,
         "tag[0].format", "unknown format"},
        {"float on a timer", tag("name = \"a\"\naddress = \"T1\"\nformat = \"float\"\nregister = 0\n"), 4, 10,
         "tag[0].format", "float"},
        {"bit format on words", tag("name = \"a\"\naddress = \"DM1\"\nformat = \"bit\"\nregister = 0\n"), 4,
         10, "tag[0].format", "bit device"},
        {"word format on a relay", tag("name = \"a\"\naddress = \"MR100\"\nformat = \"hex\"\nregister = 0\n"),
         4, 10, "tag[0].format", "must be \"bit\""},
        {"contact of a data word", tag("name = \"a\"\naddress = \"DM1\"\ncontact = true\nregister = 0\n"), 4,
         11, "tag[0].contact", "applies to T, C and CTC"},
        {"the value of a timer as bits",
         tag("name = \"a\"\naddress = \"T1\"\nformat = \"bit\"\ncontact = false\nregister = 0\n"), 4, 10,
         "tag[0].format", "\"bit\" needs a bit device"},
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
        {"sparkplug without a device id",
         std::string("[sparkplug]\ngroup_id = \"plant\"\nedge_node_id = \"kv1\"\n") + one_tag, 1, 1,
         "sparkplug.device_id", "missing"},
        {"a sparkplug id with a level separator",
         std::string("[sparkplug]\ngroup_id = \"plant/a\"\nedge_node_id = \"kv1\"\ndevice_id = \"d\"\n") +
             one_tag,
         2, 12, "sparkplug.group_id", "without '/', '+' or '#'"},
        {"a sparkplug id with a wildcard",
         std::string("[sparkplug]\ngroup_id = \"p\"\nedge_node_id = \"kv1\"\ndevice_id = \"d\"\n"
                     "primary_host_id = \"#\"\n") +
             one_tag,
         5, 19, "sparkplug.primary_host_id", "topic level"},
        {"sparkplug and mqtt under one client id",
         std::string("[mqtt]\nclient_id = \"gw\"\n[sparkplug]\ngroup_id = \"p\"\nedge_node_id = \"kv1\"\n"
                     "device_id = \"d\"\nclient_id = \"gw\"\n") +
             one_tag,
         7, 13, "sparkplug.client_id", "each connection needs its own"},
        {"an unknown sparkplug key",
         std::string(
             "[sparkplug]\ngroup_id = \"p\"\nedge_node_id = \"kv1\"\ndevice_id = \"d\"\nprefix = \"x\"\n") +
             one_tag,
         5, 1, "sparkplug.prefix", "unknown key"},
        {"sparkplug tls without a CA",
         std::string("[sparkplug]\ngroup_id = \"p\"\nedge_node_id = \"kv1\"\ndevice_id = \"d\"\n"
                     "[sparkplug.tls]\ncertfile = \"c.pem\"\nkeyfile = \"k.pem\"\n") +
             one_tag,
         5, 1, "sparkplug.tls", "needs cafile or capath"},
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
