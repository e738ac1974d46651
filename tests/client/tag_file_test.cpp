// The one schema of tag files: what each key means on each kind of device,
// the gateway's keys and tables that every reader takes, and refusals that
// name the file, the line and column of the key at fault and the key.
#include "client/tag_file.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

// One [[tag]] table with a name, and `body` after it.
std::string tag(const std::string& address, const std::string& body = "") {
    return "[[tag]]\nname = \"t\"\naddress = \"" + address + "\"\n" + body;
}

// Each row is a whole tag file with one tag, parsed on its own and compared on the settled device
// code, format, count and read size. The device code in a row need not be the one the address
// alone would give: T5 is 12 as a value but 133 once `contact = true` or `format = "bit"` asks for
// its contact.
TEST(TagFile, EachKeyMeansTheSameOnEveryDevice) {
    const struct {
        std::string text;
        uint16_t device_code;
        bool bit;
        const char* format;
        uint32_t count;     // values
        // Differs from `count` when one value spans several elements: two floats on DM are 2
        // values but 4 one-word elements. A timer holds its 32-bit value in a single element, so
        // `count = 2` on T5 stays at 2 elements.
        uint32_t elements;  // device elements the tag's read covers
    } cases[] = {
        {tag("DM100"), 0, false, "unsigned", 1, 1},
        // count is in values: two floats are four words.
        {tag("DM100", "count = 2\nformat = \"float\"\n"), 0, false, "float", 2, 4},
        {tag("DM100", "format = \"32-bit\"\n"), 0, false, "32-bit", 1, 2},
        {tag("dm100", "format = \"hex\"\ncount = 3\n"), 0, false, "hex", 3, 3},
        // A timer is its 32-bit value, or its contact by either key.
        {tag("T5", "count = 2\n"), 12, false, "unsigned", 2, 2},
        {tag("T5", "contact = true\n"), 133, true, "bit", 1, 1},
        {tag("T5", "format = \"bit\"\n"), 133, true, "bit", 1, 1},
        {tag("CTC2", "contact = true\nformat = \"bit\"\n"), 132, true, "bit", 1, 1},
        // A bit device is bits with no format, "bit", or "unsigned" (0 and 1).
        {tag("MR500", "count = 3\n"), 129, true, "bit", 3, 3},
        {tag("MR500", "format = \"bit\"\n"), 129, true, "bit", 1, 1},
        {tag("MR500", "format = \"unsigned\"\n"), 129, true, "bit", 1, 1},
        {tag("DM100.3", "count = 2\n"), 135, true, "bit", 2, 2},
        {tag("MR500.U", "format = \"hex\"\n"), 19, false, "hex", 1, 1},
    };
    for (const auto& c : cases) {
        const TagFileResult result = parse_tag_file(c.text, "tags.toml");
        // An ASSERT ends the whole test at the first row that fails to parse, since there would be
        // no tag to look at. The row's text and the parser's error are printed to tell which one
        // it was.
        ASSERT_TRUE(result.ok) << c.text << result.error.text();
        // Must come before `tags[0]` is touched, because indexing an empty vector is undefined.
        ASSERT_EQ(result.tags.size(), 1u);
        const Tag& read = result.tags[0];
        EXPECT_EQ(read.address.device_code, c.device_code) << c.text;
        EXPECT_EQ(read.format.bit, c.bit) << c.text;
        EXPECT_EQ(tag_format_name(read.format), c.format) << c.text;
        EXPECT_EQ(read.count, c.count) << c.text;
        EXPECT_EQ(read.plan.elements, c.elements) << c.text;
    }
}

// One file holds a top-level key, the tables `line`, `modbus` and `mqtt`, a nested table and two
// tags. The first tag sets the optional keys and the second leaves them out, so given values and
// defaults are checked side by side.
TEST(TagFile, TheGatewaysKeysAndTablesAreReadByEveryReader) {
    const std::string text =
        "log_level = \"debug\"\n[line]\nport = \"/dev/ttyUSB0\"\n[modbus]\nunit_id = 7\n"
        "[mqtt]\nprefix = \"plant\"\n[mqtt.tls]\ncafile = \"ca.pem\"\n" +
        tag("DM100", "poll_ms = 250\nregister = 7\nwritable = true\n") +
        "[[tag]]\nname = \"u\"\naddress = \"DM101\"\n";
    const TagFileResult result = parse_tag_file(text, "gw.toml");
    ASSERT_TRUE(result.ok) << result.error.text();
    ASSERT_EQ(result.tags.size(), 2u);
    EXPECT_EQ(result.tags[0].poll_ms, 250u);
    // `reg` is optional because 0 is a valid register, so a tag without the key has to be told
    // apart from one that asks for register 0.
    EXPECT_EQ(result.tags[0].reg, std::optional<uint32_t>(7));
    EXPECT_TRUE(result.tags[0].writable);
    // The second tag gives none of these keys, so this and the next two lines pin the defaults: a
    // poll each 1000 ms, no register and not writable.
    EXPECT_EQ(result.tags[1].poll_ms, 1000u);
    EXPECT_EQ(result.tags[1].reg, std::nullopt);
    EXPECT_FALSE(result.tags[1].writable);
    // Places: the keys given, and the tag's header for one left out.
    EXPECT_EQ(result.tags[0].place(TagKey::Register).line, 14u);
    // The key can be given by its text as well as by `TagKey`. The column is that of the value,
    // not the key: in `register = 7` the 7 is the 12th character.
    EXPECT_EQ(result.tags[0].place("register").column, 12u);
    EXPECT_EQ(result.tags[1].place(TagKey::Count).line, 16u);
    EXPECT_EQ(result.tags[1].place(TagKey::Count).column, 1u);
}

// A fault in a value is placed at the value, an unknown key at the key itself, and a missing key
// at the header of its table. The index in `tag[1]` counts tables from 0, so the second tag's
// faults carry 1.
TEST(TagFile, EveryRefusalNamesFileLineColumnAndKey) {
    const struct {
        // Only labels the row in failure output; it plays no part in the parse.
        const char* what;
        std::string text;
        const char* error;  // the start of FILE:LINE:COLUMN: KEY: MESSAGE
    } cases[] = {
        {"syntax", "[[tag]\nname = \"a\"\n", "tags.toml:1:7: "},
        {"no tags", "", "tags.toml:1:1: tag: the file has no [[tag]]"},
        {"tags not tables", "tag = 5\n", "tags.toml:1:7: tag: must be tables: [[tag]]"},
        {"unknown top key", "speed = \"DM1\"\n" + tag("DM1"),
         "tags.toml:1:1: speed: unknown key (a tag file holds [[tag]] tables, and a gateway's"},
        {"unknown tag key", tag("DM1", "formt = \"hex\"\n"),
         "tags.toml:4:1: tag[0].formt: unknown key (a tag has name, address, count, format, contact, "
         "poll_ms, "
         "register and writable)"},
        {"missing name", "[[tag]]\naddress = \"DM1\"\n", "tags.toml:1:1: tag[0].name: is missing"},
        {"missing address", "[[tag]]\nname = \"a\"\n", "tags.toml:1:1: tag[0].address: is missing"},
        {"empty name", "[[tag]]\nname = \"\"\naddress = \"DM1\"\n",
         "tags.toml:2:8: tag[0].name: must not be empty"},
        {"duplicate name", tag("DM1") + tag("DM2"), "tags.toml:5:8: tag[1].name: duplicate name \"t\""},
        {"bad address", tag("DX1"), "tags.toml:3:11: tag[0].address: "},
        {"unknown format", tag("DM1", "format = \"bcd\"\n"),
         "tags.toml:4:10: tag[0].format: unknown format \"bcd\" (unsigned, signed, 32-bit, hex, float or "
         "bit)"},
        {"bits of words", tag("DM1", "format = \"bit\"\n"),
         "tags.toml:4:10: tag[0].format: \"bit\" needs a bit device (relays, B, T/C/CTC contacts, DM100.3 "
         "...), "
         "not DM words"},
        {"words of a bit", tag("MR100", "format = \"hex\"\n"),
         "tags.toml:4:10: tag[0].format: MR100 is a bit: its format must be \"bit\" (or none)"},
        {"float on a timer", tag("T1", "format = \"float\"\n"),
         "tags.toml:4:10: tag[0].format: --format float"},
        {"contact of a word", tag("DM1", "contact = true\n"),
         "tags.toml:4:11: tag[0].contact: applies to T, C and CTC (their contacts), not DM1"},
        {"contact of a relay", tag("MR100", "contact = true\n"),
         "tags.toml:4:11: tag[0].contact: applies to"},
        {"contact as a number", tag("T1", "contact = 1\n"),
         "tags.toml:4:11: tag[0].contact: must be true or false"},
        {"no values", tag("DM1", "count = 0\n"), "tags.toml:4:9: tag[0].count: must be 1 to 65535"},
        {"more two-word values than a read carries", tag("DM1", "count = 40000\nformat = \"float\"\n"),
         "tags.toml:4:9: tag[0].count: must be 1 to 32767 for two-word values"},
        {"poll too often", tag("DM1", "poll_ms = 5\n"),
         "tags.toml:4:11: tag[0].poll_ms: must be 10 to 86400000"},
        {"register past the space", tag("DM1", "register = 65536\n"),
         "tags.toml:4:12: tag[0].register: must be 0 to 65535"},
        {"writable as text", tag("DM1", "writable = \"yes\"\n"),
         "tags.toml:4:12: tag[0].writable: must be true or false"},
        {"writable read-only device", tag("AT1", "writable = true\n"),
         "tags.toml:4:12: tag[0].writable: AT1 cannot be written through the driver"},
        {"the second tag's fault", tag("DM1") + "[[tag]]\nname = \"u\"\naddress = \"DM2\"\ncount = -1\n",
         "tags.toml:7:9: tag[1].count: must be 1 to 65535"},
    };
    for (const auto& c : cases) {
        const TagFileResult result = parse_tag_file(c.text, "tags.toml");
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, so one run
        // reports each row that is wrong.
        EXPECT_FALSE(result.ok) << c.what;
        // `rfind` with position 0 can match only at the very start, so a result of 0 means the
        // error begins with the expected text. Rows may therefore stop early, as the one for a bad
        // address does after its key, and leave the rest of the message free.
        EXPECT_EQ(result.error.text().rfind(c.error, 0), 0u) << c.what << ": " << result.error.text();
    }
}

// The same text is parsed under two sets of rules. With the default ones 1001 values are accepted,
// but with a limit of 1000 they are refused, and the message quotes that limit instead of 65535.
TEST(TagFile, AProgramSetsHowManyValuesATagMayHave) {
    const std::string text = tag("DM1", "count = 1001\n");
    EXPECT_TRUE(parse_tag_file(text, "tags.toml").ok);
    const TagFileResult gateway = parse_tag_file(text, "gw.toml", TagFileRules{1000});
    EXPECT_FALSE(gateway.ok);
    // Compared as a whole, not by its start, so text added after the limit would fail here.
    EXPECT_EQ(gateway.error.text(), "gw.toml:4:9: tag[0].count: must be 1 to 1000");
}

}  // namespace
}  // namespace kvclient
