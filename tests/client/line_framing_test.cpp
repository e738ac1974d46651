// --framing texts to the settings a serial port is opened with.
#include "client/line_framing.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

// Runs two tables of texts through parse_framing: the accepted ones are compared field by field
// and then turned back into text by framing_text, the others must give no value.
struct FramingCase {
    const char* text;
    uint8_t data_bits;
    char parity;
    uint8_t stop_bits;
    const char* shown;
};

// Parity letters are taken in either case but kept in upper case, so 7e1 parses to 'E' and is
// shown as 7E1.
const FramingCase accepted[] = {
    {"8E1", 8, 'E', 1, "8E1"}, {"8N1", 8, 'N', 1, "8N1"}, {"7O2", 7, 'O', 2, "7O2"},
    {"7e1", 7, 'E', 1, "7E1"}, {"8n2", 8, 'N', 2, "8N2"}, {"8o1", 8, 'O', 1, "8O1"},
};

TEST(LineFraming, TakesDataBitsParityAndStopBitsInThatOrder) {
    for (const FramingCase& c : accepted) {
        const std::optional<LineFraming> framing = parse_framing(c.text);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(framing.has_value()) << c.text;
        EXPECT_EQ(framing->data_bits, c.data_bits) << c.text;
        EXPECT_EQ(framing->parity, c.parity) << c.text;
        EXPECT_EQ(framing->stop_bits, c.stop_bits) << c.text;
        EXPECT_EQ(framing_text(*framing), c.shown) << c.text;
    }
}

TEST(LineFraming, RefusesWhatAPortCannotTakeAndAnyOtherText) {
    for (const char* text : {"", "8", "8N", "8N11", "6N1", "9E1", "5N1", "8M1", "8S1", "8N0", "8N3", "N81",
                             "1E8", " 8N1", "8N1 ", "8-N-1", "8 N 1"}) {
        EXPECT_FALSE(parse_framing(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace kvclient
