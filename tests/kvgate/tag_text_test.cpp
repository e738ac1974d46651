#include "tag_text.h"

#include <gtest/gtest.h>

#include "tag_fixture.h"

namespace kvgate {
namespace {

// 0: three unsigned words, 1: a float, 2: a signed 32-bit pair of words,
// 3: two bits, 4: a hex word, 5: a timer's 32-bit value.
const TagFixture& fixture() {
    // Built on the first call and then shared, so the references handed out stay valid. The order
    // of the tables gives the indexes used in the cases.
    static const TagFixture tags(tag_text("words", "DM0", 0, 100, "count = 3") +
                                 tag_text("flow", "DM10", 10, 100, "format = \"float\"") +
                                 tag_text("total", "DM20", 20, 100, "format = \"32-bit\"") +
                                 tag_text("pumps", "MR100", 0, 100, "format = \"bit\"\ncount = 2") +
                                 tag_text("mask", "DM30", 30, 100, "format = \"hex\"") +
                                 tag_text("timer", "T3", 40, 100));
    return tags;
}

SetParse set(size_t tag, const std::string& payload) {
    return parse_set(fixture().config.tags[tag], fixture().map.layout(tag), payload);
}

TEST(KvgateTagText, SetPayloadsBecomeTheTagsRegisters) {
    struct Case {
        size_t tag;
        const char* payload;
        std::vector<uint16_t> registers;
    };
    const Case cases[] = {
        {0, "1 2 3", {1, 2, 3}},
        {0, " 65535\t0\n7 ", {65535, 0, 7}},
        {0, "[4, 5, 6]", {4, 5, 6}},
        {0, "{\"value\": [7, 8, 9]}", {7, 8, 9}},
        {1, "1.5", {0x0000, 0x3FC0}},
        {1, "{\"value\": -2}", {0x0000, 0xC000}},
        {2, "-2", {0xFFFE, 0xFFFF}},
        {2, "70000", {0x1170, 0x0001}},
        {3, "on off", {1, 0}},
        {3, "[true, false]", {1, 0}},
        {3, "0 1", {0, 1}},
        {4, "0x1F", {0x1F}},
        {5, "100000", {0x86A0, 0x0001}},
        // A JSON number is a number for a hex tag too; hex digits come as
        // text, plain or a JSON string, as kvhost write --format hex takes them.
        {4, "{\"value\": 63}", {63}},
        {4, "[63]", {63}},
        {4, "\"0x3F\"", {0x3F}},
        {4, "{\"value\": \"3F\"}", {0x3F}},
        {4, "10", {0x10}},
        // A whole number written as a float is that number; JSON numbers for bits.
        {0, "[15.0, 2e1, 3]", {15, 20, 3}},
        {3, "[1, 0]", {1, 0}},
        {2, "[-2]", {0xFFFE, 0xFFFF}},
        {5, "{\"value\": 100000}", {0x86A0, 0x0001}},
        // A JSON text says what the plain payload says.
        {0, "\"1 2 3\"", {1, 2, 3}},
        {0, "{\"value\": \"4 5 6\"}", {4, 5, 6}},
        {3, "\"on off\"", {1, 0}},
        {1, "\"2.5\"", {0x0000, 0x4020}},
    };
    for (const Case& c : cases) {
        const SetParse parsed = set(c.tag, c.payload);
        EXPECT_TRUE(parsed.ok) << c.payload << ": " << parsed.error;
        EXPECT_EQ(parsed.registers, c.registers) << c.payload;
    }
}

TEST(KvgateTagText, SetPayloadsThatDoNotFitAreRefused) {
    struct Case {
        size_t tag;
        const char* payload;
        const char* error;  // the whole text, or its start when it ends in "..."
    };
    const Case cases[] = {
        {0, "1 2", "tag words takes 3 value(s), the payload has 2"},
        {0, "1 2 3 4", "tag words takes 3 value(s), the payload has 4"},
        {0, "", "tag words takes 3 value(s), the payload has 0"},
        {0, "1 2 65536", "\"65536\" is out of range (0 to 65535)"},
        {0, "1 2 x", "\"x\" is not an unsigned number (0 to 65535)"},
        {0, "{\"v\": 1}", "a JSON object needs \"value\""},
        {0, "[1, 2", "the payload is not valid JSON"},
        {0, "\"1 2 3", "the payload is not valid JSON"},
        {0, "[1, null, 3]", "values must be numbers, texts or true/false"},
        {3, "on maybe", "\"maybe\" is not a bit (0, 1, on, off, true, false)"},
        {3, "2 0", "\"2\" is not a bit (0, 1, on, off, true, false)"},
        {3, "[2, 0]", "2 is not a bit (0 or 1)"},
        // true is a bit, not a number of a word tag.
        {0, "[true, 2, 3]", "true is for bit tags: tag words takes numbers"},
        {4, "{\"value\": false}", "false is for bit tags: tag mask takes numbers"},
        {0, "[15.5, 2, 3]", "15.5 is not a whole number: tag words takes whole numbers"},
        {0, "[-1, 2, 3]", "\"-1\" is not an unsigned number (0 to 65535)"},
        {4, "[65536]", "\"65536\" is out of range (0 to 65535)"},
        {4, "[1e12]", "1000000000000.0 is out of range"},
        // Quoted once, as the payload says it: a JSON text is taken out of its quotes.
        {0, "\"x y z\"", "\"x\" is not an unsigned number (0 to 65535)"},
        {4, "\"xyz\"", "\"xyz\" is not a hexadecimal number (0 to 0xFFFF)"},
    };
    for (const Case& c : cases) {
        const SetParse parsed = set(c.tag, c.payload);
        EXPECT_FALSE(parsed.ok) << c.payload;
        EXPECT_EQ(parsed.error, c.error) << c.payload;
    }
}

TEST(KvgateTagText, ValuesAsPlainTextAndJson) {
    const TagFixture& tags = fixture();
    EXPECT_EQ(plain_value(tags.config.tags[0], tags.map.layout(0), {1, 65535, 7}), "1 65535 7");
    EXPECT_EQ(plain_value(tags.config.tags[1], tags.map.layout(1), {0x0FDB, 0x4049}), "3.1415927");
    EXPECT_EQ(plain_value(tags.config.tags[3], tags.map.layout(3), {1, 0}), "1 0");

    TagSnapshot good{{0x0000, 0xBFC0}, false, 5};
    EXPECT_EQ(json_value(tags.config.tags[1], tags.map.layout(1), good, 1798131807484),
              "{\"quality\":\"good\",\"timestamp\":\"2026-12-24T17:03:27.484Z\",\"value\":-1.5}");
    TagSnapshot bits{{1, 0}, true, 0};
    EXPECT_EQ(json_value(tags.config.tags[3], tags.map.layout(3), bits, 0),
              "{\"quality\":\"stale\",\"timestamp\":null,\"value\":[true,false]}");
    // A 32-bit value is signed in JSON as in plain text, and reads back as a set.
    TagSnapshot total{{0xFFFE, 0xFFFF}, false, 1};
    EXPECT_EQ(plain_value(tags.config.tags[2], tags.map.layout(2), total.registers), "-2");
    EXPECT_NE(json_value(tags.config.tags[2], tags.map.layout(2), total, 1).find("\"value\":-2}"),
              std::string::npos);
    TagSnapshot mask{{0x003F}, false, 1};
    EXPECT_NE(json_value(tags.config.tags[4], tags.map.layout(4), mask, 1).find("\"value\":\"0x003F\""),
              std::string::npos);
}

}  // namespace
}  // namespace kvgate
