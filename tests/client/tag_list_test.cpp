// Tag lists: which tags share a read request, where each tag's values sit
// in that request's bytes, and what a tag list may hold.
#include "client/tag_list.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

std::string tag_file(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        text += "[[tag]]\n" + entry + "\n";
    }
    return text;
}

// "ADDRESS+COUNT:name,name" per request, in request order.
std::string describe(const TagList& list) {
    std::string text;
    for (const TagRun& run : list.runs) {
        text += element_label(run.request.address, 0) + "+" + std::to_string(run.request.count) + ":";
        for (size_t position = 0; position < run.tags.size(); ++position) {
            text += (position ? "," : "") + list.tags[run.tags[position]].name + "@" +
                    std::to_string(run.byte_offset[position]);
        }
        text += " ";
    }
    return text;
}

TEST(TagList, AdjacentAndOverlappingTagsOfOneDeviceShareARequest) {
    const struct {
        std::vector<std::string> tags;
        const char* runs;
    } cases[] = {
        // Out of order, touching: one request from the lowest address.
        {{"name=\"b\"\naddress=\"DM101\"", "name=\"a\"\naddress=\"DM100\"",
          "name=\"c\"\naddress=\"DM102\"\ncount=2"},
         "DM100+4:a@0,b@2,c@4 "},
        // A gap splits; another device never joins.
        {{"name=\"a\"\naddress=\"DM100\"", "name=\"b\"\naddress=\"DM102\"", "name=\"c\"\naddress=\"EM101\""},
         "DM100+1:a@0 DM102+1:b@0 EM101+1:c@0 "},
        // Overlap: a float and the hex view of its low word.
        {{"name=\"f\"\naddress=\"DM10\"\nformat=\"float\"", "name=\"h\"\naddress=\"DM10\"\nformat=\"hex\""},
         "DM10+2:f@0,h@0 "},
        // 32-bit values: four bytes each.
        {{"name=\"t1\"\naddress=\"T1\"", "name=\"t2\"\naddress=\"T2\"", "name=\"p1\"\naddress=\"PT1\""},
         "PT1+1:p1@0 T1+2:t1@0,t2@4 "},
        // Bits have a request each, even when adjacent.
        {{"name=\"r0\"\naddress=\"MR100\"", "name=\"r1\"\naddress=\"MR101\""}, "MR100+1:r0@0 MR101+1:r1@0 "},
        // Relay words group like words.
        {{"name=\"w0\"\naddress=\"MR100.U\"", "name=\"w1\"\naddress=\"MR200.U\""}, "MR100.U+2:w0@0,w1@2 "},
    };
    for (const auto& c : cases) {
        TagList list;
        const PlanResult parsed = parse_tag_list(tag_file(c.tags), "tags.toml", list);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(describe(list), c.runs);
    }
}

TEST(TagList, EachTagDecodesItsOwnSliceInItsOwnFormat) {
    TagList list;
    ASSERT_TRUE(parse_tag_list(tag_file({"name=\"f\"\naddress=\"DM10\"\nformat=\"float\"",
                                         "name=\"s\"\naddress=\"DM12\"\nformat=\"signed\""}),
                               "tags.toml", list)
                    .ok);
    ASSERT_EQ(list.runs.size(), 1u);
    // 1.5f is 0x3FC00000, low word first; then -2 as a signed word.
    const std::vector<uint8_t> bytes{0x00, 0x00, 0xC0, 0x3F, 0xFE, 0xFF};
    const std::vector<ShownValue> f = tag_values(list.tags[0], list.runs[0], 0, bytes);
    const std::vector<ShownValue> s = tag_values(list.tags[1], list.runs[0], 1, bytes);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(f[0].label + " " + f[0].text, "DM10 1.5");
    EXPECT_EQ(s[0].label + " " + s[0].text, "DM12 -2");
    // Bytes shorter than the request give nothing rather than a guess.
    EXPECT_TRUE(tag_values(list.tags[1], list.runs[0], 1, {0, 0, 0, 0}).empty());
}

// A refused list says where, in the tag file's words (every case of the
// schema: tag_file_test.cpp).
TEST(TagList, RefusesWhatItCannotReadNamingTheKeysPlace) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {tag_file({"name=\"a\"\naddress=\"DM1\"\ncount=2\nformat=\"float\"", "name=\"a\"\naddress=\"DM9\""}),
         "tags.toml:7:6: tag[1].name: duplicate name \"a\""},
        {tag_file({"name=\"a\"\naddress=\"T1\"\nformat=\"float\""}), "tags.toml:4:8: tag[0].format: "},
        {tag_file({"name=\"a\"\naddress=5"}),
         "tags.toml:3:9: tag[0].address: must be a text in double quotes"},
        {tag_file({"name=\"a\"\naddress=\"DM1\"\ncount=1.5"}),
         "tags.toml:4:7: tag[0].count: must be a whole number"},
        {tag_file({"name=\"\"\naddress=\"DM1\""}), "tags.toml:2:6: tag[0].name: must not be empty"},
        {"tag = 5\n", "tags.toml:1:7: tag: must be tables: [[tag]]"},
    };
    for (const auto& c : cases) {
        TagList list;
        const PlanResult parsed = parse_tag_list(c.text, "tags.toml", list);
        EXPECT_FALSE(parsed.ok) << c.text;
        EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << parsed.error;
    }
}

}  // namespace
}  // namespace kvclient
