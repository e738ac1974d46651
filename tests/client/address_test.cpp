// Addresses as engineers write them, each to the driver's exact address
// block; malformed ones to their one-line messages.
#include "client/address.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

// Holds one accepted text with the view it is parsed under and the three fields it must give. The
// view belongs to the case because the same text can mean two things: CTC3 as a value is code 11,
// address 3, and as a contact it is code 132, address 0, bit 3.
struct Parsed {
    const char* text;
    TimerView view;
    uint16_t code;
    // The word or channel number. Contacts leave it 0 and carry their whole number in the bit
    // field.
    uint32_t address;
    // Runs from 0 to 15 for a bit within a word, but up to 65535 for a contact, as in C65535, so
    // it needs the full 16 bits.
    uint16_t bit;
};

// How a number splits depends on the device. MR1203 ends in two decimal bit digits, giving channel
// 12, bit 3. B2A is hexadecimal with its last digit as the bit: 0x2A is 2 x 16 + 10, so word 2,
// bit 10. BA has no word digits left and falls in word 0. A trailing .U asks for the relay's
// channel as a word, which has a code of its own: MR1200.U is 19 where MR1203 is 129.
const Parsed parsed_cases[] = {
    {"DM100", TimerView::Value, 0, 100, 0},
    {"CM7", TimerView::Value, 1, 7, 0},
    {"TM5", TimerView::Value, 2, 5, 0},
    {"EM5", TimerView::Value, 3, 5, 0},
    {"FM0", TimerView::Value, 4, 0, 0},
    {"Z1", TimerView::Value, 5, 1, 0},
    {"AT0", TimerView::Value, 6, 0, 0},
    {"CTH0", TimerView::Value, 7, 0, 0},
    {"PCTC3", TimerView::Value, 8, 3, 0},
    {"PT5", TimerView::Value, 9, 5, 0},
    {"PC12", TimerView::Value, 10, 12, 0},
    {"CTC3", TimerView::Value, 11, 3, 0},
    {"T5", TimerView::Value, 12, 5, 0},
    {"C9", TimerView::Value, 13, 9, 0},
    {"W1A", TimerView::Value, 14, 0x1A, 0},
    {"WFF", TimerView::Value, 14, 0xFF, 0},
    {"VM3", TimerView::Value, 15, 3, 0},
    {"ZD1", TimerView::Value, 16, 1, 0},
    {"ZF10", TimerView::Value, 17, 10, 0},
    {"CR0200.U", TimerView::Value, 18, 2, 0},
    {"MR1200.U", TimerView::Value, 19, 12, 0},
    {"LR700.U", TimerView::Value, 20, 7, 0},
    {"R000.U", TimerView::Value, 21, 0, 0},
    {"CR0105", TimerView::Value, 128, 1, 5},
    {"MR1203", TimerView::Value, 129, 12, 3},
    {"LR715", TimerView::Value, 130, 7, 15},
    {"R105", TimerView::Value, 131, 1, 5},
    {"R000", TimerView::Value, 131, 0, 0},
    {"CTC3", TimerView::Contact, 132, 0, 3},
    {"T7", TimerView::Contact, 133, 0, 7},
    {"C65535", TimerView::Contact, 134, 0, 65535},
    {"DM100.3", TimerView::Value, 135, 100, 3},
    {"EM5.15", TimerView::Value, 136, 5, 15},
    {"FM0.0", TimerView::Value, 137, 0, 0},
    {"B2A", TimerView::Value, 138, 2, 10},
    {"BA", TimerView::Value, 138, 0, 10},
    {"B110", TimerView::Value, 138, 0x11, 0},
    // Set values have no contacts: the contact view leaves them alone.
    {"PT5", TimerView::Contact, 9, 5, 0},
    {"DM100", TimerView::Contact, 0, 100, 0},
    // Engineers' case does not matter; the top of the 24-bit range does.
    {"dm100", TimerView::Value, 0, 100, 0},
    {"mr1203", TimerView::Value, 129, 12, 3},
    {"w1a", TimerView::Value, 14, 0x1A, 0},
    {"DM16777215", TimerView::Value, 0, 16777215, 0},
    {"WFFFFFF", TimerView::Value, 14, 0xFFFFFF, 0},
    {"BFFFFFFF", TimerView::Value, 138, 0xFFFFFF, 15},
    {"DM0000100", TimerView::Value, 0, 100, 0},
};

TEST(AddressParser, EveryFormGivesItsAddressBlock) {
    for (const Parsed& expected : parsed_cases) {
        // All rows share the assertions below, so the trace is what tells which text failed.
        SCOPED_TRACE(expected.text);
        const AddressParse result = parse_address(expected.text, expected.view);
        // The fields are compared only after a successful parse. A text that is refused ends the
        // test here, and the rows after it are not run.
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.address.device_code, expected.code);
        EXPECT_EQ(result.address.address, expected.address);
        EXPECT_EQ(result.address.bit, expected.bit);
    }
}

// Pairs a refused text with its complete message. The comparison is exact, so rewording a message
// in the parser means changing its row here too.
struct Malformed {
    const char* text;
    // Decides which limit applies: T65536 is refused as a contact because a contact number has to
    // fit the 16-bit bit field.
    TimerView view;
    const char* message;
};

// Several rows sit one step past a limit: 16777216 is 2 to the power 24, and B10000000 divided by
// 16 is word 1000000 hexadecimal, one more than FFFFFF. The twenty-digit DM number does not fit 64
// bits either, so it shows that an overflowing number is reported as out of range and does not
// wrap to a small one. In WG1 the G is no hexadecimal digit, so it counts among the device letters
// and the device is what gets refused.
const Malformed malformed_cases[] = {
    {"", TimerView::Value, "empty address"},
    {"100", TimerView::Value, "\"100\": an address starts with the device letters, as in DM100"},
    {"XY5", TimerView::Value, "\"XY5\": unknown device \"XY\""},
    {"DMX5", TimerView::Value, "\"DMX5\": unknown device \"DMX\""},
    {"DM", TimerView::Value, "\"DM\": the device number is missing"},
    {"DM1A", TimerView::Value, "\"DM1A\": malformed number \"1A\""},
    {"DM-1", TimerView::Value, "\"DM-1\": malformed number \"-1\""},
    {"DM 100", TimerView::Value, "\"DM 100\": malformed number \" 100\""},
    {"DM16777216", TimerView::Value, "\"DM16777216\": address out of range (0 to 16777215)"},
    {"DM99999999999999999999", TimerView::Value,
     "\"DM99999999999999999999\": address out of range (0 to 16777215)"},
    {"W1000000", TimerView::Value, "\"W1000000\": address out of range (W0 to WFFFFFF)"},
    {"WG1", TimerView::Value, "\"WG1\": unknown device \"WG\""},
    // B numbers are word x 16 + bit, with the 24-bit word of the address block.
    {"B10000000", TimerView::Value,
     "\"B10000000\": address out of range (B0 to BFFFFFFF: word FFFFFF, bit F)"},
    {"MR1216", TimerView::Value, "\"MR1216\": bit digits must be 00 to 15"},
    {"MR05", TimerView::Value,
     "\"MR05\": a relay number is its channel followed by two bit digits, as in MR1203"},
    {"MR12A3", TimerView::Value, "\"MR12A3\": a relay number is decimal digits (channel and two bit digits)"},
    {"MR1203.U", TimerView::Value,
     "\"MR1203.U\": a relay word starts at bit 00 of its channel, as in MR1200.U"},
    // Each relay's hint is an address that device has (CR channels end at
    // 79), and a word's hint is a word.
    {"cr05", TimerView::Value,
     "\"cr05\": a relay number is its channel followed by two bit digits, as in CR0105"},
    {"R1", TimerView::Value, "\"R1\": a relay number is its channel followed by two bit digits, as in R105"},
    {"R12.U", TimerView::Value,
     "\"R12.U\": a relay word is its channel followed by two bit digits, as in R100.U"},
    {"LR7.U", TimerView::Value,
     "\"LR7.U\": a relay word is its channel followed by two bit digits, as in LR1200.U"},
    // Parts of the address are quoted as typed, not upper-cased.
    {"DM100x", TimerView::Value, "\"DM100x\": malformed number \"100x\""},
    {"dmx5", TimerView::Value, "\"dmx5\": unknown device \"dmx\""},
    {"DM100.U", TimerView::Value, "\"DM100.U\": \".U\" takes a relay channel as a word (CR, MR, LR, R)"},
    {"DM100.16", TimerView::Value, "\"DM100.16\": bit out of range (0 to 15)"},
    {"DM100.", TimerView::Value, "\"DM100.\": the bit after the dot is decimal, 0 to 15"},
    {"DM100.x", TimerView::Value, "\"DM100.x\": the bit after the dot is decimal, 0 to 15"},
    {"ZD1.3", TimerView::Value, "\"ZD1.3\": only DM, EM and FM words take a bit suffix such as .3"},
    {"MR1203.3", TimerView::Value, "\"MR1203.3\": only DM, EM and FM words take a bit suffix such as .3"},
    {"T65536", TimerView::Contact, "\"T65536\": contact number out of range (0 to 65535)"},
    {"T5X", TimerView::Value, "\"T5X\": malformed number \"5X\""},
    // A control character of the argument is shown, not passed to the terminal.
    {"DM1\n00", TimerView::Value, "\"DM1\\x0A00\": malformed number \"1\\x0A00\""},
    {"\x1b[2J", TimerView::Value, "\"\\x1B[2J\": an address starts with the device letters, as in DM100"},
};

TEST(AddressParser, MalformedAddressesNameTheirCause) {
    for (const Malformed& expected : malformed_cases) {
        SCOPED_TRACE(expected.text);
        const AddressParse result = parse_address(expected.text, expected.view);
        // These checks do not stop the loop, so one run reports each row whose message is wrong.
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, expected.message);
        // Holds the one-line rule apart from the table: a row that itself expected a raw line
        // break would match above and still fail here.
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

// Describes a step from a first address to a later element and the label that element must get.
struct Labelled {
    const char* first;
    TimerView view;
    // Counted in elements from the first address, with 0 the first itself. An element is a bit for
    // bit devices, a word for word devices and a contact for contacts.
    uint32_t index;
    const char* label;
};

// The steps have to carry over the end of a word. MR1214 plus 3 goes 1215, 1300, 1301, since a
// channel has bits 00 to 15 only; DM100.14 plus 3 goes 100.15, 101.0, 101.1; B2A plus 6 is 30 in
// hexadecimal. MR1200.U counts whole channels, so one step gives MR1300.U. R005 keeps its leading
// zeros, because a relay number needs a channel digit before its two bit digits.
const Labelled label_cases[] = {
    {"DM100", TimerView::Value, 0, "DM100"},      {"DM100", TimerView::Value, 47, "DM147"},
    {"W1A", TimerView::Value, 6, "W20"},          {"ZD1", TimerView::Value, 2, "ZD3"},
    {"PT5", TimerView::Value, 1, "PT6"},          {"T5", TimerView::Contact, 3, "T8"},
    {"MR1203", TimerView::Value, 0, "MR1203"},    {"MR1214", TimerView::Value, 3, "MR1301"},
    {"R005", TimerView::Value, 0, "R005"},        {"B2A", TimerView::Value, 6, "B30"},
    {"DM100.14", TimerView::Value, 3, "DM101.1"}, {"MR1200.U", TimerView::Value, 1, "MR1300.U"},
};

// Every label reads back as the element it names, so a shown address can
// be typed again.
TEST(AddressParser, ElementLabelsNameTheElementAndParseBack) {
    for (const Labelled& expected : label_cases) {
        SCOPED_TRACE(expected.first);
        const AddressParse first = parse_address(expected.first, expected.view);
        // A label made from an address that did not parse would say nothing about the labelling,
        // so the test stops here.
        ASSERT_TRUE(first.ok);
        const std::string label = element_label(first.address, expected.index);
        EXPECT_EQ(label, expected.label);
        // Parsed under the view of the first address, because a label such as T8 does not say by
        // itself whether the timer's value or its contact is meant.
        EXPECT_TRUE(parse_address(label, expected.view).ok) << label;
    }
}

}  // namespace
}  // namespace kvclient
