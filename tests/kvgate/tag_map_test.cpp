/*
 * Tests how TagMap lays out tags over holding registers and coils. Each case builds a map from a
 * single tag at register 7, compares its layout with the expected one, then asks tag_at around
 * both ends of its range. It also turns the first element back into an address, which must carry
 * the same label as the configured one. A second test puts two tags at the same number in
 * different spaces.
 */
#include "tag_map.h"

#include <gtest/gtest.h>

#include "tag_fixture.h"

namespace kvgate {
namespace {

TEST(KvgateTagMap, EachKindOfTagTakesItsRegistersAndElements) {
    struct Case {
        const char* address;
        const char* extra;
        Space space;
        // Registers and elements differ when one device element is 32 bits wide: T5 with count 2
        // takes 4 registers but 2 elements, while two floats from DM100 take 4 of both, a DM word
        // being 16 bits.
        uint32_t registers;
        unsigned width;
        // For bits this counts single bits, 16 to a word or channel: MR1215 is channel 12, bit 15,
        // so 12 * 16 + 15 = 207. MR1200.U is read as a word and counts channels, so it is 12.
        uint32_t first_element;
        uint32_t elements;
        bool double_word_device;
    };
    const Case cases[] = {
        {"DM100", "count = 3", Space::Holding, 3, 16, 100, 3, false},
        {"DM100", "count = 2\nformat = \"float\"", Space::Holding, 4, 32, 100, 4, false},
        {"DM100", "format = \"32-bit\"", Space::Holding, 2, 32, 100, 2, false},
        {"T5", "count = 2", Space::Holding, 4, 32, 5, 2, true},
        {"ZD1", "format = \"float\"", Space::Holding, 2, 32, 1, 1, true},
        {"W1A", "format = \"hex\"", Space::Holding, 1, 16, 0x1A, 1, false},
        {"MR1200.U", "count = 2", Space::Holding, 2, 16, 12, 2, false},
        {"MR1215", "format = \"bit\"\ncount = 3", Space::Coil, 3, 1, 12 * 16 + 15, 3, false},
        {"T7", "format = \"bit\"", Space::Coil, 1, 1, 7, 1, false},
        {"DM100.15", "format = \"bit\"\ncount = 2", Space::Coil, 2, 1, 100 * 16 + 15, 2, false},
        {"B2A", "format = \"bit\"", Space::Coil, 1, 1, 2 * 16 + 10, 1, false},
    };
    for (const Case& c : cases) {
        const TagFixture fixture(tag_text("t", c.address, 7, 100, c.extra));
        // Stops here if the text did not parse, since the fixture then returns before building its
        // map and there is no layout 0 to read.
        ASSERT_EQ(fixture.map.size(), 1u) << c.address;
        const TagLayout& layout = fixture.map.layout(0);
        EXPECT_EQ(layout.space, c.space) << c.address;
        EXPECT_EQ(layout.registers, c.registers) << c.address;
        EXPECT_EQ(layout.width, c.width) << c.address;
        EXPECT_EQ(layout.first_element, c.first_element) << c.address;
        EXPECT_EQ(layout.elements, c.elements) << c.address;
        EXPECT_EQ(layout.double_word_device, c.double_word_device) << c.address;
        // The neighbours on both sides must be free: a tag of 4 registers owns 7 to 10, so 6 and
        // 11 give -1.
        EXPECT_EQ(fixture.map.tag_at(c.space, 6), -1) << c.address;
        EXPECT_EQ(fixture.map.tag_at(c.space, 7), 0) << c.address;
        EXPECT_EQ(fixture.map.tag_at(c.space, 7 + c.registers - 1), 0) << c.address;
        EXPECT_EQ(fixture.map.tag_at(c.space, 7 + c.registers), -1) << c.address;
        // The element numbering goes back to the address an engineer wrote.
        const kvclient::Address back = address_of_element(layout.device_code, layout.first_element);
        EXPECT_EQ(kvclient::element_label(back, 0),
                  kvclient::element_label(fixture.config.tags[0].address, 0))
            << c.address;
    }
}

TEST(KvgateTagMap, HoldingRegistersAndCoilsAreSeparateSpaces) {
    // Both tags start at 0, which must not count as an overlap. tag_at returns the position in the
    // configuration, so word is 0 and bit is 1.
    const TagFixture fixture(tag_text("word", "DM0", 0, 100) +
                             tag_text("bit", "MR000", 0, 100, "format = \"bit\""));
    EXPECT_EQ(fixture.map.tag_at(Space::Holding, 0), 0);
    EXPECT_EQ(fixture.map.tag_at(Space::Coil, 0), 1);
}

}  // namespace
}  // namespace kvgate
