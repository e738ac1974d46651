/*
 * Checks how the text of a gateway file becomes a Config, a list of warnings or an error with its
 * place. Nearly every test hands a TOML text and a file name to parse_config_text, asserts that
 * the result holds a config and only then reads it; the table of bad files reads the error
 * instead. Some tests carry the parsed tags on into TagMap::build, or compare them with what
 * kvclient::parse_tag_file makes of the same text. The last test loads the example file from disk
 * and holds its stop time against the service unit.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "line_thread.h"
#include "tag_map.h"

namespace kvgate {
namespace {

// The smallest tag that serves as a valid file, to be appended to the section under test. Its
// [[tag]] header closes the table before it, so it has to come last: a key added after it would
// belong to the tag. The register is there because a tag needs one while Modbus is on.
const char* const one_tag = R"(
[[tag]]
name = "level"
address = "DM100"
register = 0
)";

TEST(KvgateConfig, ReadsEverySectionAndKeepsDefaultsForTheRest) {
    // The registers are chosen so that no two tags meet: "level" has two values of two registers
    // each and takes 10 to 13, "run" takes 3, "done" takes 4 and the four relays of "pumps" take 5
    // to 8. Moving one of them may turn the text into an overlap error.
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
    // On failure the test must end here with the parser's own message, because the config is
    // dereferenced next.
    ASSERT_TRUE(result.config) << result.error.text();
    const Config& config = *result.config;
    EXPECT_EQ(config.log_level, LogLevel::Debug);
    EXPECT_EQ(config.line.port, "/dev/ttyUSB0");
    EXPECT_EQ(config.line.baud, 38400u);
    // The text gives no timeout_ms, so this is the default showing through a [line] table that is
    // only partly filled in.
    EXPECT_EQ(config.line.timeout_ms, 3000u);
    EXPECT_EQ(config.line.span, 32u);
    EXPECT_EQ(config.modbus.host, "0.0.0.0");
    EXPECT_EQ(config.modbus.port, 502);
    // Records that the file itself named the address, which the host and port alone could not
    // tell; it stays false when the defaults apply.
    EXPECT_TRUE(config.modbus.explicit_listen);
    EXPECT_EQ(config.modbus.unit_id, 7);
    EXPECT_EQ(config.modbus.other_unit, UnitIdPolicy::Ignore);
    EXPECT_EQ(config.modbus.allow, std::vector<std::string>{"10.1.2.3"});
    EXPECT_TRUE(config.mqtt.enabled);
    // The brackets only keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:8883" splits into ::1 and 8883, and the host is kept without them.
    EXPECT_EQ(config.mqtt.host, "::1");
    EXPECT_EQ(config.mqtt.port, 8883);
    EXPECT_EQ(config.mqtt.payload, PayloadStyle::Json);
    // A cafile alone is enough to turn TLS on; no certificate or key of the client is given here.
    EXPECT_TRUE(config.mqtt.tls());
    // The size is asserted first, since the lines below index the tags.
    ASSERT_EQ(config.tags.size(), 4u);
    EXPECT_EQ(config.tags[0].count, 2u);
    EXPECT_EQ(config.tags[0].format.format, kvclient::Format::Bits32);
    EXPECT_EQ(config.tags[0].reg, 10u);
    EXPECT_TRUE(config.tags[0].writable);
    // A bit tag names the timer's contact, not its value.
    EXPECT_TRUE(config.tags[1].format.bit);
    EXPECT_EQ(config.tags[1].address.device_code, 133);
    EXPECT_EQ(config.tags[1].address.bit, 5);
    // Writing has to be asked for: a tag that leaves out the writable key is read-only.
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
    // The second tag asks for its contact with contact = true and no format, so both parsers must
    // arrive at the bit format by themselves. The first sets every optional key that the loop
    // below compares, which keeps a default from hiding a key that one parser ignores.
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
    // Both lists are indexed together below, so different lengths must end the test here.
    ASSERT_EQ(tags.tags.size(), gateway.config->tags.size());
    for (size_t index = 0; index < tags.tags.size(); ++index) {
        const TagConfig& mine = gateway.config->tags[index];
        const kvclient::Tag& theirs = tags.tags[index];
        // Fields are compared one by one with checks that carry on after a failure, so a single
        // run shows each field in which the two parsers differ.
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
    // The map is built from the gateway's tags, while the plan above comes from the client
    // library; both must count four for two floats of two words each. With register = 10 they fill
    // registers 10 to 13.
    ASSERT_TRUE(map.build(gateway.config->tags, error)) << error.message;
    EXPECT_EQ(map.layout(0).registers, 4u);
}

// A kvhost tag list, no [modbus] and no registers, is served on MQTT
// alone: Modbus is off and the tags are still laid out for polling.
TEST(KvgateConfig, ATagListWithoutRegistersHasNoModbus) {
    // Neither tag has a register and the text has no [modbus] table, and it takes both to leave
    // Modbus off. With the table present a missing register is an error, and so it is when only
    // some of the tags have one.
    const ConfigResult result = parse_config_text(
        "[[tag]]\nname = \"speed\"\naddress = \"DM201\"\n[[tag]]\nname = \"relay\"\naddress = "
        "\"MR500\"\ncount = 3\n",
        "tags.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_FALSE(result.config->modbus.enabled);
    TagMap map;
    TagMapError error;
    ASSERT_TRUE(map.build(result.config->tags, error)) << error.message;
    // The relay tag keeps its space and its three elements although no register serves it, because
    // polling and publishing work from the same layout.
    EXPECT_FALSE(map.layout(1).on_modbus);
    EXPECT_EQ(map.layout(1).space, Space::Coil);
    EXPECT_EQ(map.layout(1).elements, 3u);
    // A result of -1 means that no tag holds the register. Register 0 is the telling one to ask
    // for: a missing register mistaken for 0 would show up here.
    EXPECT_EQ(map.tag_at(Space::Coil, 0), -1);
    EXPECT_EQ(map.tag_at(Space::Holding, 0), -1);
    // A file without [line] runs the built-in simulator, and says so; with
    // neither Modbus nor MQTT no client sees the tags: said, not refused.
    ASSERT_EQ(result.config->warnings.size(), 2u);
    EXPECT_EQ(result.config->warnings[0],
              "the file names no line (no line.port): kvgate runs the host library's built-in simulator, not "
              "a controller; write port = \"simulator\" in [line] to say so, or name the serial device");
    // Finding the text at position 0 makes this a check of how the warning starts; the rest of its
    // wording is left free.
    EXPECT_EQ(result.config->warnings[1].rfind("no client can see the tags", 0), 0u);
    // Naming the simulator answers the first warning and an empty [mqtt] table the second: the
    // header alone turns MQTT on, with defaults for its keys.
    const ConfigResult published = parse_config_text(
        "[line]\nport = \"simulator\"\n[mqtt]\n[[tag]]\nname = \"speed\"\naddress = \"DM201\"\n",
        "tags.toml");
    ASSERT_TRUE(published.config) << published.error.text();
    EXPECT_FALSE(published.config->modbus.enabled);
    EXPECT_TRUE(published.config->mqtt.enabled);
    EXPECT_TRUE(published.config->warnings.empty());
}

// A time-out shorter than the tags' longest reply needs is said, in the
// client library's words, and does not refuse the file.
TEST(KvgateConfig, AShortTimeOutIsAWarning) {
    // The baud rate is left at its default, which the expected message shows as 9600. The port and
    // the register are given so that neither the simulator warning nor the one about missing
    // clients joins the list, which must hold exactly one.
    const std::string tags = "[[tag]]\nname = \"t\"\naddress = \"T0\"\ncount = 48\nregister = 0\n";
    const ConfigResult slow =
        parse_config_text("[line]\nport = \"simulator\"\ntimeout_ms = 1000\n" + tags, "gw.toml");
    ASSERT_TRUE(slow.config) << slow.error.text();
    ASSERT_EQ(slow.config->warnings.size(), 1u);
    EXPECT_EQ(
        slow.config->warnings[0],
        "line.timeout_ms 1000 ms is shorter than the tags' longest reply needs at 9600 baud (about 1533 "
        "ms): replies will time out, or arrive late and be taken for the next one");
    // The limit itself is long enough: 1000 ms is warned about, but 1533 ms, the very figure in
    // the message, is not.
    const ConfigResult enough =
        parse_config_text("[line]\nport = \"simulator\"\ntimeout_ms = 1533\n" + tags, "gw.toml");
    ASSERT_TRUE(enough.config) << enough.error.text();
    EXPECT_TRUE(enough.config->warnings.empty());
}

TEST(KvgateConfig, RelativePathsAreTakenFromTheFilesFolder) {
    // The folder comes from the name passed along with the text, here /etc/kvgate. "seed.txt" and
    // "ca/plant.pem" are joined to it, while the credentials path starts with a slash and is kept
    // as written.
    const ConfigResult result = parse_config_text(
        std::string("[line]\nmemory = \"seed.txt\"\n[mqtt]\ncredentials_file = \"/etc/kvgate/creds\"\n"
                    "[mqtt.tls]\ncafile = \"ca/plant.pem\"\n") +
            one_tag,
        "/etc/kvgate/gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_EQ(result.config->line.memory, "/etc/kvgate/seed.txt");
    EXPECT_EQ(result.config->mqtt.credentials_file, "/etc/kvgate/creds");
    EXPECT_EQ(result.config->mqtt.tls_cafile, "/etc/kvgate/ca/plant.pem");
    // A path that was not given has to stay empty. Joined to the folder like the others it would
    // become a path to /etc/kvgate and look as if a certificate had been set.
    EXPECT_EQ(result.config->mqtt.tls_certfile, "");
}

TEST(KvgateConfig, SparkplugHasItsIdsAndItsOwnConnection) {
    // Both tables name a broker, and the two addresses differ, so a value that slips from one
    // connection into the other is noticed.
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
    // Not set in the text, so this is the default.
    EXPECT_EQ(sparkplug.figures_s, 10u);
    EXPECT_EQ(sparkplug.connection.host, "10.0.0.5");
    EXPECT_EQ(sparkplug.connection.port, 8883);
    EXPECT_EQ(sparkplug.connection.keepalive_s, 20u);
    // Without a client_id the name is built from the ids: "kvgate-", the group "plant", a hyphen
    // and the node "kv1". It thus differs from the plain connection's default "kvgate", which it
    // must, since two connections under one client id are refused.
    EXPECT_EQ(sparkplug.connection.client_id, "kvgate-plant-kv1");
    EXPECT_EQ(sparkplug.connection.credentials_file, "/etc/kvgate/sparkplug.cred");
    EXPECT_EQ(sparkplug.connection.tls_cafile, "/etc/kvgate/ca.pem");
    // The plain front keeps its own.
    EXPECT_EQ(result.config->mqtt.client_id, "kvgate");
    EXPECT_EQ(result.config->mqtt.keepalive_s, 30u);
    EXPECT_FALSE(result.config->mqtt.tls());
}

TEST(KvgateConfig, DefaultsListenOnLoopbackWithoutMqtt) {
    // The file holds nothing but a tag, so every value below is a default. Modbus then listens on
    // loopback only, and reaching it from another machine takes a listen key.
    const ConfigResult result = parse_config_text(one_tag, "gw.toml");
    ASSERT_TRUE(result.config) << result.error.text();
    EXPECT_EQ(result.config->modbus.host, "127.0.0.1");
    EXPECT_FALSE(result.config->modbus.explicit_listen);
    EXPECT_FALSE(result.config->mqtt.enabled);
    EXPECT_FALSE(result.config->sparkplug.enabled);
    EXPECT_TRUE(result.config->line.simulator());
}

// One refused file and the error it must give. The line, column and key have to match exactly; the
// message is searched for.
struct BadFile {
    const char* what;
    // A std::string, unlike the other texts, because many rows are glued together from a section
    // and a tag.
    std::string text;
    // Lines and columns count from 1. In "baud = 200" the value starts at column 8, and an
    // unclosed "[line" is reported at column 6, just past its five characters.
    uint32_t line;
    uint32_t column;
    // Compared as a whole: an empty key demands an error that names none, as for a syntax error.
    // Tags are counted from 0, so the second one is tag[1].
    const char* key;
    // An empty text is found in every message, so such a row checks the place and the key but not
    // the words.
    const char* message;  // a part of it
};

std::string tag(const std::string& body) {
    return "[[tag]]\n" + body;
}

// The place follows one rule that new rows should keep. An unknown key is reported at the key
// itself, column 1; a bad value at the value; a missing key at the header of its table, since
// there is nothing else to point to. In a list it is the element that counts: "localhost" as the
// second entry of allow is at column 23, not at the bracket.
TEST(KvgateConfig, EveryBadFileNamesFileLineColumnAndKey) {
    // Where a tag runs past its device, the key that pushes it over is blamed: the address if its
    // first element does not exist, the format if a float on DM65534 needs DM65535 too, the count
    // if ten words from DM65530 end at DM65539. Relay numbers end in 00 to 15, so the one after
    // MR99915 is MR100000. For overlapping registers the later tag is blamed: three words from
    // register 0 take 0 to 2, so a second tag at 2 is refused.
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
        // Names no tag may take, and what --check must refuse before a start.
        {"a tag named as the status topic", tag("name = \"status\"\naddress = \"DM1\"\nregister = 0\n"), 2, 8,
         "tag[0].name", "\"status\" is the gateway's own topic (PREFIX/status): name the tag otherwise"},
        {"allow by name", std::string("[modbus]\nallow = [\"127.0.0.1\", \"localhost\"]\n") + one_tag, 2, 23,
         "modbus.allow", "\"localhost\" is not an address or a network"},
        {"allow of words", std::string("[modbus]\nallow = [\"not an address\"]\n") + one_tag, 2, 10,
         "modbus.allow", "is not an address or a network"},
        {"allow with host bits", std::string("[modbus]\nallow = [\"10.0.0.1/8\"]\n") + one_tag, 2, 10,
         "modbus.allow", "the network is \"10.0.0.0/8\""},
        {"prefix under $SYS", std::string("[mqtt]\nprefix = \"$SYS/kv1\"\n") + one_tag, 2, 10, "mqtt.prefix",
         "must not start with $: topics such as $SYS/ are the broker's own"},
        {"prefix with a NUL", std::string("[mqtt]\nprefix = \"plant\\u0000kv1\"\n") + one_tag, 2, 10,
         "mqtt.prefix", "must not hold a NUL character"},
        {"empty client id", std::string("[mqtt]\nclient_id = \"\"\n") + one_tag, 2, 13, "mqtt.client_id",
         "must be 1 to 65535 characters, none of them a control character"},
        {"client id with a line end", std::string("[mqtt]\nclient_id = \"kv\\ngate\"\n") + one_tag, 2, 13,
         "mqtt.client_id", "none of them a control character"},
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
        // Addresses beyond their device, by the device table's ranges.
        {"a word beyond DM", tag("name = \"a\"\naddress = \"DM70000\"\nregister = 0\n"), 3, 11,
         "tag[0].address", "the controller has no DM70000 (DM is DM0 to DM65534)"},
        {"a timer beyond T", tag("name = \"a\"\naddress = \"T4000\"\nregister = 0\n"), 3, 11,
         "tag[0].address", "the controller has no T4000 (T is T0 to T3999)"},
        {"a link register beyond W", tag("name = \"a\"\naddress = \"W4000\"\nregister = 0\n"), 3, 11,
         "tag[0].address", "the controller has no W4000 (W is W0 to W3FFF)"},
        {"a float on the last DM word",
         tag("name = \"a\"\naddress = \"DM65534\"\nformat = \"float\"\nregister = 0\n"), 4, 10,
         "tag[0].format",
         "the tag takes DM65534 to DM65535, and the controller has no DM65535 (DM is DM0 to DM65534)"},
        {"ten words from DM65530", tag("name = \"a\"\naddress = \"DM65530\"\ncount = 10\nregister = 0\n"), 4,
         9, "tag[0].count",
         "the tag takes DM65530 to DM65539, and the controller has no DM65535 to DM65539 (DM is DM0 to "
         "DM65534)"},
        {"relays past the last channel",
         tag("name = \"a\"\naddress = \"MR99915\"\ncount = 2\nregister = 0\n"), 4, 9, "tag[0].count",
         "the controller has no MR100000 (MR is MR000 to MR99915)"},
        {"contacts past the last timer",
         tag("name = \"a\"\naddress = \"T3999\"\ncontact = true\ncount = 2\nregister = 0\n"), 5, 9,
         "tag[0].count", "the controller has no T4000 (T is T0 to T3999)"},
        {"link relays past B3FFF", tag("name = \"a\"\naddress = \"B3FFF\"\ncount = 2\nregister = 0\n"), 4, 9,
         "tag[0].count", "the controller has no B4000 (B is B0 to B3FFF)"},
        {"a bit past the last DM word",
         tag("name = \"a\"\naddress = \"DM65534.15\"\ncount = 2\nregister = 0\n"), 4, 9, "tag[0].count",
         "the controller has no DM65535.0 (DM is DM0.0 to DM65534.15)"},
        {"no Z0", tag("name = \"a\"\naddress = \"Z0\"\nregister = 0\n"), 3, 11, "tag[0].address",
         "the controller has no Z0 (Z is Z1 to Z12)"},
        {"memory file for a serial port",
         std::string("[line]\nport = \"/dev/ttyS0\"\nmemory = \"m.txt\"\n") + one_tag, 3, 10, "line.memory",
         "built-in simulator"},
    };
    for (const BadFile& bad : cases) {
        const ConfigResult result = parse_config_text(bad.text, "bad.toml");
        // The checks in this loop do not end the test, so one run reports all the rows that fail;
        // the config is never dereferenced, only the error is read.
        EXPECT_FALSE(result.config) << bad.what;
        EXPECT_EQ(result.error.file, "bad.toml") << bad.what;
        // The error's full text goes with each failure, because a wrong place often means that a
        // different rule refused the file first.
        EXPECT_EQ(result.error.line, bad.line) << bad.what << ": " << result.error.text();
        EXPECT_EQ(result.error.column, bad.column) << bad.what << ": " << result.error.text();
        EXPECT_EQ(result.error.key, bad.key) << bad.what << ": " << result.error.text();
        EXPECT_NE(result.error.message.find(bad.message), std::string::npos)
            << bad.what << ": " << result.error.text();
        // The printed form has to start with file and line, for example "bad.toml:2:", whatever
        // wording follows.
        EXPECT_EQ(result.error.text().rfind("bad.toml:" + std::to_string(bad.line) + ":", 0), 0u) << bad.what;
    }
}

// The last element of each device is the controller's, up to the end.
TEST(KvgateConfig, TagsUpToTheLastElementOfTheirDeviceAreTaken) {
    std::string text = "[line]\nport = \"simulator\"\n";
    // Each row is address, format and count, and ends exactly on the last element. DM65533 as a
    // float takes DM65533 and DM65534, two relays from MR99914 end at MR99915, and two bits from
    // DM65534.14 end at DM65534.15. One more element would be refused, as the table of bad files
    // shows for several of these devices.
    const char* const last[][3] = {
        {"DM65534", "unsigned", "1"}, {"DM65533", "float", "1"},     {"T3999", "unsigned", "1"},
        {"W3FFF", "hex", "1"},        {"ZF131070", "unsigned", "2"}, {"Z12", "unsigned", "1"},
        {"MR99914", "bit", "2"},      {"B3FFE", "bit", "2"},         {"T3998", "bit", "2"},
        {"DM65534.14", "bit", "2"},   {"CR7915", "bit", "1"},
    };
    // Numbers the tags, which gives each one a name of its own and a register of its own.
    uint32_t reg = 0;
    for (const auto& [address, format, count] : last) {
        // No row needs more than two registers, so steps of four (0, 4, 8 and on to 40) keep the
        // tags apart, and the only thing left to refuse is an address.
        text += "[[tag]]\nname = \"t" + std::to_string(reg) + "\"\naddress = \"" + address +
                "\"\nformat = \"" + format + "\"\ncount = " + count +
                "\nregister = " + std::to_string(reg * 4) + "\n";
        ++reg;
    }
    const ConfigResult result = parse_config_text(text, "gw.toml");
    EXPECT_TRUE(result.config) << result.error.text();
}

TEST(KvgateConfig, AClientIdABrokerNeedNotTakeIsAWarning) {
    // The port is named so that the warning about the built-in simulator stays out; the lists
    // below are compared by exact size.
    const std::string line = "[line]\nport = \"simulator\"\n";
    // Each id breaks one limit plainly: the first is 28 characters long where 23 are sure to be
    // taken, the second is short but holds a space. Neither is an error, since a broker may accept
    // more than it must.
    for (const char* id : {"kvgate-plant-3-line-2-kv1000", "kv gate"}) {
        const ConfigResult result =
            parse_config_text(line + "[mqtt]\nclient_id = \"" + id + "\"\n" + one_tag, "gw.toml");
        ASSERT_TRUE(result.config) << result.error.text();
        ASSERT_EQ(result.config->warnings.size(), 1u) << id;
        EXPECT_EQ(result.config->warnings[0],
                  "mqtt.client_id \"" + std::string(id) +
                      "\": a broker need only take 1 to 23 letters and digits, and may "
                      "refuse this one (\"identifier rejected\")");
    }
    // Seven letters and digits are within what every broker has to take, so nothing is said.
    const ConfigResult plain =
        parse_config_text(line + "[mqtt]\nclient_id = \"kvgate1\"\n" + one_tag, "gw.toml");
    ASSERT_TRUE(plain.config) << plain.error.text();
    EXPECT_TRUE(plain.config->warnings.empty());
}

// The example unit gives the example file's gateway time to stop cleanly:
// a stop takes the write on the line and the broker's last messages.
TEST(KvgateConfig, TheExampleUnitsStopTimeCoversTheExampleFilesStop) {
    // Unlike the other tests this one reads a real file, so an example that no longer parses fails
    // here as well.
    const ConfigResult example = load_config(KV_SOURCE_DIR "/examples/kvgate.toml");
    ASSERT_TRUE(example.config) << example.error.text();
    std::ifstream unit(KV_SOURCE_DIR "/examples/kvgate.service");
    std::stringstream text;
    // If the unit cannot be opened the text stays empty, and the search below fails instead of
    // passing unnoticed.
    text << unit.rdbuf();
    std::smatch stop;
    // The match keeps iterators into the string it searched, so the string needs a name and must
    // outlive the use of stop[1] below.
    const std::string unit_text = text.str();
    // The pattern wants the setting on a line of its own with bare digits, read as seconds; a
    // value with a unit such as "15s" would not match.
    ASSERT_TRUE(std::regex_search(unit_text, stop, std::regex("\nTimeoutStopSec=(\\d+)\n"))) << unit_text;
    // The unit counts in seconds and the gateway in milliseconds, hence the factor of 1000.
    EXPECT_LE(stop_limit_ms(*example.config), std::stoul(stop[1]) * 1000);
    // The sum is 15000 ms, so the unit has to allow at least 15 seconds. Changing the example
    // file's settings may move this figure, and the unit's time must then be checked with it.
    EXPECT_EQ(stop_limit_ms(*example.config), 3000u * 4 + 2000 + 1000);
}

}  // namespace
}  // namespace kvgate
