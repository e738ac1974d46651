/*
 * Checks the text side of a tag in both directions. A payload, either plain text or JSON, goes
 * through parse_set and becomes registers or an error; registers go through plain_value and
 * json_value and become text. All tests share one set of six tags, picked by index, since the
 * tag's format and layout decide how the same words are read.
 */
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
    // Two-register values are low word first: 1.5 is 0x3FC00000 and becomes {0x0000, 0x3FC0}, and
    // 70000 is 0x11170 and becomes {0x1170, 0x0001}. The timer follows the same rule without
    // naming a format.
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
        const char* error;  // a part of it
    };
    // The number of values must match the tag's count exactly, so both two and four values are
    // refused for three words.
    const Case cases[] = {
        {0, "1 2", "takes 3 value(s), the payload has 2"},
        {0, "1 2 3 4", "the payload has 4"},
        {0, "", "the payload has 0"},
        {0, "1 2 65536", ""},
        {0, "1 2 x", ""},
        {0, "{\"v\": 1}", "needs \"value\""},
        {0, "[1, 2", "not valid JSON"},
        {0, "[1, null, 3]", "numbers, texts or true/false"},
        {3, "on maybe", "not a bit"},
        {3, "2 0", "not a bit"},
    };
    for (const Case& c : cases) {
        const SetParse parsed = set(c.tag, c.payload);
        EXPECT_FALSE(parsed.ok) << c.payload;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.payload << ": " << parsed.error;
        // A refusal must carry some text, whatever part of it the row names.
        EXPECT_FALSE(parsed.error.empty()) << c.payload;
    }
}

TEST(KvgateTagText, ValuesAsPlainTextAndJson) {
    const TagFixture& tags = fixture();
    EXPECT_EQ(plain_value(tags.config.tags[0], tags.map.layout(0), {1, 65535, 7}), "1 65535 7");
    EXPECT_EQ(plain_value(tags.config.tags[1], tags.map.layout(1), {0x0FDB, 0x4049}), "3.1415927");
    EXPECT_EQ(plain_value(tags.config.tags[3], tags.map.layout(3), {1, 0}), "1 0");

    // The registers form 0xBFC00000, which is -1.5. The last argument of json_value is the wall
    // clock time in milliseconds, and 0 comes out as a null timestamp in the next case.
    TagSnapshot good{{0x0000, 0xBFC0}, false, 5};
    EXPECT_EQ(json_value(tags.config.tags[1], tags.map.layout(1), good, 1798131807484),
              "{\"quality\":\"good\",\"timestamp\":\"2026-12-24T17:03:27.484Z\",\"value\":-1.5}");
    TagSnapshot bits{{1, 0}, true, 0};
    EXPECT_EQ(json_value(tags.config.tags[3], tags.map.layout(3), bits, 0),
              "{\"quality\":\"stale\",\"timestamp\":null,\"value\":[true,false]}");
    // These are the registers that setting -2 produces; read back, the same bits come out
    // unsigned, as 4294967294.
    TagSnapshot total{{0xFFFE, 0xFFFF}, false, 1};
    EXPECT_NE(json_value(tags.config.tags[2], tags.map.layout(2), total, 1).find("\"value\":4294967294"),
              std::string::npos);
}

}  // namespace
}  // namespace kvgate
