// From ADDRESS and COUNT (or VALUEs) to the driver's request: data type,
// count in that type's unit, and the exact bytes the driver stores.
#include "client/request_plan.h"

#include <gtest/gtest.h>

#include "address_of.h"

namespace kvclient {
namespace {

// Runs addresses through plan_read, plan_write and plan_force and compares the plans with tables.
// address_of turns the text into an Address, with the view choosing between a timer's value and
// its contact; the planner then fills in the plan passed to it and returns whether that worked, or
// the error text. Read plans are tested at both ends: first the sizes of the request, then
// decode_read, which needs the same plan to turn the driver's bytes into labels and texts.
struct ReadCase {
    const char* address;
    TimerView view;
    // When it is 0, plan_read takes enough for one value: one word for DM100 as Unsigned, two as
    // Float. For DM it counts words and not values, so 4 as Bits32 is four words, or two values.
    uint32_t count;  // 0: not given
    Format format;
    // 1 is a single bit, 2 is 16-bit words and 3 is 32-bit values, such as those of T and ZD.
    uint8_t data_type;
    // In the unit of data_type, so T10 with 3 asks for 3 and takes 12 bytes. It is 0 when all the
    // bits are read one by one.
    uint16_t request_count;
    // Bytes of the main request only: CTC0 with 2 contacts has 0 here and 2 in single_bits.
    uint32_t bytes;
    // Reads of several relays start at the channel's first bit. MR1203 with 14 has 3 lead bits,
    // and 3 + 14 = 17 bits need two words; with 13 it is 16 bits and one word. For B2A the lead is
    // 42 mod 16 = 10, and 10 + 40 bits take four words. Bits of a DM word leave this at 0, though
    // DM100.3 with 14 also grows to two words.
    uint32_t lead_bits = 0;    // read before the first bit asked for
    // CTC1 with 3 has 3 of these, since the device ends before a whole word. CTC0 with 20 runs
    // past the four contacts and is planned as two words instead.
    uint32_t single_bits = 0;  // read one request each, past the device's last whole word
};

// The byte counts follow what the driver stores for each request: two
// bytes per word, four per 32-bit value or ZD register, one byte for a
// single bit, and the whole 16-bit words that hold several bits, as the
// controller numbers its words.
const ReadCase read_cases[] = {
    {"DM100", TimerView::Value, 0, Format::Unsigned, 2, 1, 2},
    {"DM100", TimerView::Value, 50, Format::Unsigned, 2, 50, 100},
    {"DM100", TimerView::Value, 0, Format::Float, 2, 2, 4},
    {"DM100", TimerView::Value, 4, Format::Bits32, 2, 4, 8},
    {"W1A", TimerView::Value, 3, Format::Hex, 2, 3, 6},
    {"ZF0", TimerView::Value, 4, Format::Unsigned, 2, 4, 8},
    {"T10", TimerView::Value, 3, Format::Unsigned, 3, 3, 12},
    {"PT5", TimerView::Value, 1, Format::Unsigned, 3, 1, 4},
    {"AT0", TimerView::Value, 2, Format::Unsigned, 3, 2, 8},
    {"CTH0", TimerView::Value, 1, Format::Hex, 3, 1, 4},
    {"ZD1", TimerView::Value, 3, Format::Signed, 3, 3, 12},
    {"ZD1", TimerView::Value, 1, Format::Float, 3, 1, 4},
    {"MR1200.U", TimerView::Value, 4, Format::Unsigned, 2, 4, 8},
    {"MR1203", TimerView::Value, 1, Format::Unsigned, 1, 1, 1},
    {"MR1203", TimerView::Value, 5, Format::Unsigned, 2, 1, 2, 3},
    {"MR1203", TimerView::Value, 13, Format::Unsigned, 2, 1, 2, 3},
    {"MR1203", TimerView::Value, 14, Format::Unsigned, 2, 2, 4, 3},
    {"MR1203", TimerView::Value, 80, Format::Unsigned, 2, 6, 12, 3},
    {"MR1200", TimerView::Value, 16, Format::Unsigned, 2, 1, 2},
    {"B2A", TimerView::Value, 40, Format::Unsigned, 2, 4, 8, 10},
    {"T5", TimerView::Contact, 1, Format::Unsigned, 1, 1, 1},
    {"T5", TimerView::Contact, 16, Format::Unsigned, 2, 2, 4, 5},
    // Near a device's end, every word stays inside it: the last channel,
    // B's last word, the last timers.
    {"MR99914", TimerView::Value, 2, Format::Unsigned, 2, 1, 2, 14},
    {"CR7914", TimerView::Value, 2, Format::Unsigned, 2, 1, 2, 14},
    {"R59914", TimerView::Value, 2, Format::Unsigned, 2, 1, 2, 14},
    {"B3FFE", TimerView::Value, 2, Format::Unsigned, 2, 1, 2, 14},
    {"B3FF8", TimerView::Value, 8, Format::Unsigned, 2, 1, 2, 8},
    {"T3992", TimerView::Contact, 8, Format::Unsigned, 2, 1, 2, 8},
    // CTC has four contacts, less than a word: one request each.
    {"CTC0", TimerView::Contact, 2, Format::Unsigned, 1, 0, 0, 0, 2},
    {"CTC1", TimerView::Contact, 3, Format::Unsigned, 1, 0, 0, 0, 3},
    // Bits beyond the device are the controller's to refuse (E0).
    {"CTC0", TimerView::Contact, 20, Format::Unsigned, 2, 2, 4},
    {"DM100.3", TimerView::Value, 1, Format::Unsigned, 1, 1, 1},
    {"DM100.3", TimerView::Value, 13, Format::Unsigned, 2, 1, 2},
    {"DM100.3", TimerView::Value, 14, Format::Unsigned, 2, 2, 4},
    {"DM100.0", TimerView::Value, 16, Format::Unsigned, 2, 1, 2},
    {"DM100", TimerView::Value, 65535, Format::Unsigned, 2, 65535, 131070},
};

TEST(ReadPlan, ChoosesDataTypeCountAndExactBufferSize) {
    for (const ReadCase& expected : read_cases) {
        // Addresses recur in the table, so the count and format are needed to tell a failing case
        // apart.
        SCOPED_TRACE(std::string(expected.address) + " " + std::to_string(expected.count) + " " +
                     std::string(format_name(expected.format)));
        ReadPlan plan;
        const PlanResult result =
            plan_read(address_of(expected.address, expected.view), expected.count, expected.format, plan);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(plan.data_type, expected.data_type);
        EXPECT_EQ(plan.count, expected.request_count);
        EXPECT_EQ(plan.buffer_bytes, expected.bytes);
        EXPECT_EQ(plan.lead_bits, expected.lead_bits);
        EXPECT_EQ(plan.single_bits, expected.single_bits);
    }
}

struct Refused {
    const char* address;
    TimerView view;
    uint32_t count;
    Format format;
    const char* message;
};

// 65536 is one more than a 16-bit count can hold, while 65535 is accepted above. A float takes two
// DM words, so 3 leaves one over. MR1200.U is planned as words, yet refuses Float all the same.
const Refused read_refusals[] = {
    {"DM100", TimerView::Value, 3, Format::Float,
     "COUNT 3 is not a whole number of two-word values for --format float"},
    {"T5", TimerView::Value, 1, Format::Float,
     "--format float is for data words (DM, EM, FM, W, ZD ...), not T"},
    {"MR1200.U", TimerView::Value, 2, Format::Float,
     "--format float is for data words (DM, EM, FM, W, ZD ...), not MR"},
    {"MR1203", TimerView::Value, 1, Format::Hex, "MR is a bit device: its values are 0 and 1"},
    {"DM100", TimerView::Value, 65536, Format::Unsigned, "COUNT must be 1 to 65535"},
};

TEST(ReadPlan, RefusesFormatsAndCountsTheDeviceCannotTake) {
    for (const Refused& expected : read_refusals) {
        SCOPED_TRACE(expected.address);
        ReadPlan plan;
        const PlanResult result =
            plan_read(address_of(expected.address, expected.view), expected.count, expected.format, plan);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, expected.message);
    }
}

struct DecodeCase {
    const char* address;
    TimerView view;
    uint32_t count;
    Format format;
    std::vector<uint8_t> buffer;
    // One label per shown value, not per word: four DM words as Bits32 give DM100 and DM102.
    // Leading zeros go, so CR0105 is shown as CR105.
    std::vector<std::string> labels;
    std::vector<std::string> texts;
};

TEST(ReadPlan, DecodesTheStoredBytesIntoShownValues) {
    // Low byte first: D2 04 is 0x04D2 = 1234, and C0 1D FE FF is 0xFFFE1DC0 = -123456. For MR1203
    // the word is 0x00B0, with bits 4, 5 and 7 set; the three lead bits are skipped, so MR1203 to
    // MR1207 take bits 3 to 7 and read 0, 1, 1, 0, 1.
    const DecodeCase cases[] = {
        {"DM100",
         TimerView::Value,
         3,
         Format::Unsigned,
         {0xD2, 0x04, 0xFF, 0xFF, 0x00, 0x00},
         {"DM100", "DM101", "DM102"},
         {"1234", "65535", "0"}},
        {"DM100",
         TimerView::Value,
         2,
         Format::Signed,
         {0xFF, 0xFF, 0x00, 0x80},
         {"DM100", "DM101"},
         {"-1", "-32768"}},
        // Two words as one value, low word first.
        {"DM100", TimerView::Value, 2, Format::Float, {0x00, 0x00, 0x60, 0x40}, {"DM100"}, {"3.5"}},
        {"DM100",
         TimerView::Value,
         4,
         Format::Bits32,
         {0xC0, 0x1D, 0xFE, 0xFF, 0x01, 0x00, 0x00, 0x00},
         {"DM100", "DM102"},
         {"-123456", "1"}},
        {"T10",
         TimerView::Value,
         2,
         Format::Unsigned,
         {0xA0, 0x86, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         {"T10", "T11"},
         {"100000", "4294967295"}},
        {"ZD1", TimerView::Value, 1, Format::Signed, {0x80, 0x7B, 0xE1, 0xFF}, {"ZD1"}, {"-2000000"}},
        {"MR1200.U", TimerView::Value, 1, Format::Hex, {0x08, 0x00}, {"MR1200.U"}, {"0x0008"}},
        // Packed bits, first bit in the least significant bit.
        {"MR1203",
         TimerView::Value,
         5,
         Format::Unsigned,
         {0xB0, 0x00},
         {"MR1203", "MR1204", "MR1205", "MR1206", "MR1207"},
         {"0", "1", "1", "0", "1"}},
        // Relays and contacts come as the words that hold them: MR1214 is
        // bit 14 of channel 12's word.
        {"MR1214",
         TimerView::Value,
         3,
         Format::Unsigned,
         {0x00, 0x40, 0x01, 0x00},
         {"MR1214", "MR1215", "MR1300"},
         {"1", "0", "1"}},
        {"T5",
         TimerView::Contact,
         10,
         Format::Unsigned,
         {0x00, 0x40},
         {"T5", "T6", "T7", "T8", "T9", "T10", "T11", "T12", "T13", "T14"},
         {"0", "0", "0", "0", "0", "0", "0", "0", "0", "1"}},
        // Contacts read one by one: a byte each, after the words (none here).
        {"CTC1",
         TimerView::Contact,
         3,
         Format::Unsigned,
         {0x01, 0x00, 0x01},
         {"CTC1", "CTC2", "CTC3"},
         {"1", "0", "1"}},
        // Bits of DM words come as the whole words that hold them.
        {"DM100.14",
         TimerView::Value,
         3,
         Format::Unsigned,
         {0x00, 0x40, 0x01, 0x00},
         {"DM100.14", "DM100.15", "DM101.0"},
         {"1", "0", "1"}},
        {"DM100.3", TimerView::Value, 1, Format::Unsigned, {0x01}, {"DM100.3"}, {"1"}},
        {"CR0105", TimerView::Value, 1, Format::Unsigned, {0x00}, {"CR105"}, {"0"}},
    };
    for (const DecodeCase& expected : cases) {
        SCOPED_TRACE(expected.address);
        ReadPlan plan;
        ASSERT_TRUE(
            plan_read(address_of(expected.address, expected.view), expected.count, expected.format, plan).ok);
        // stored_bytes counts the single bits too: CTC1 with 3 stores 3 bytes though its
        // buffer_bytes is 0. The check comes before decode_read so that the decoder is not given a
        // buffer of another size than the plan's.
        ASSERT_EQ(stored_bytes(plan), expected.buffer.size());
        const std::vector<ShownValue> shown = decode_read(plan, expected.buffer);
        std::vector<std::string> labels;
        std::vector<std::string> texts;
        for (const ShownValue& value : shown) {
            labels.push_back(value.label);
            texts.push_back(value.text);
        }
        EXPECT_EQ(labels, expected.labels);
        EXPECT_EQ(texts, expected.texts);
    }
}

struct WriteCase {
    const char* address;
    std::vector<std::string> values;
    Format format;
    uint8_t data_type;
    // In the unit of data_type: two Float values for DM100 are four words, two Signed values for
    // ZD1 stay two.
    uint16_t count;
    std::vector<uint8_t> data;
};

TEST(WritePlan, LaysValuesOutLowByteAndLowWordFirst) {
    // 3.5 is 0x40600000 as a 32-bit float and goes out as 00 00 60 40, the low word first. T5
    // takes 32-bit values, so its -1 fills four bytes where a DM word's -2 fills two.
    const WriteCase cases[] = {
        {"DM100", {"1234", "65535", "0"}, Format::Unsigned, 2, 3, {0xD2, 0x04, 0xFF, 0xFF, 0x00, 0x00}},
        {"DM100", {"-2"}, Format::Signed, 2, 1, {0xFE, 0xFF}},
        {"DM100", {"3.5", "-1"}, Format::Float, 2, 4, {0x00, 0x00, 0x60, 0x40, 0x00, 0x00, 0x80, 0xBF}},
        {"DM100", {"-123456"}, Format::Bits32, 2, 2, {0xC0, 0x1D, 0xFE, 0xFF}},
        {"W1A", {"0xBEEF"}, Format::Hex, 2, 1, {0xEF, 0xBE}},
        {"PT5", {"100000"}, Format::Unsigned, 3, 1, {0xA0, 0x86, 0x01, 0x00}},
        {"T5", {"-1"}, Format::Signed, 3, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ZD1", {"-2000000", "7"}, Format::Signed, 3, 2, {0x80, 0x7B, 0xE1, 0xFF, 0x07, 0x00, 0x00, 0x00}},
        {"MR1200.U", {"0x0008"}, Format::Hex, 2, 1, {0x08, 0x00}},
        {"PCTC3", {"4294967295"}, Format::Unsigned, 3, 1, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const WriteCase& expected : cases) {
        SCOPED_TRACE(expected.address);
        WritePlan plan;
        const PlanResult result =
            plan_write(address_of(expected.address), expected.values, expected.format, plan);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(plan.data_type, expected.data_type);
        EXPECT_EQ(plan.count, expected.count);
        EXPECT_EQ(plan.data, expected.data);
    }
}

TEST(WritePlan, RefusesWhatTheDeviceDoesNotTake) {
    struct Case {
        const char* address;
        std::vector<std::string> values;
        Format format;
        const char* message;
    };
    // One bad value refuses the whole write: 1 is fine for DM100, but the 65536 after it is not.
    // CTC3 is read-only while PCTC3 is accepted above, and bits are sent to force instead, with
    // the command spelled out.
    const Case cases[] = {
        {"MR1203", {"1"}, Format::Unsigned, "MR1203 is a bit: set or reset it with \"force MR1203 on|off\""},
        {"DM100.3",
         {"1"},
         Format::Unsigned,
         "DM100.3 is a bit: set or reset it with \"force DM100.3 on|off\""},
        {"AT0", {"1"}, Format::Unsigned, "AT0 is read-only"},
        {"CTC3", {"1"}, Format::Unsigned, "CTC3 is read-only"},
        {"DM100", {"1", "65536"}, Format::Unsigned, "\"65536\" is out of range (0 to 65535)"},
        {"PT5", {"1.5"}, Format::Float, "--format float is for data words (DM, EM, FM, W, ZD ...), not PT"},
        {"DM100", {}, Format::Unsigned, "no VALUE to write"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.address);
        WritePlan plan;
        const PlanResult result =
            plan_write(address_of(expected.address), expected.values, expected.format, plan);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, expected.message);
    }
}

TEST(ForcePlan, OneBitWithItsStateInTheFirstByte) {
    // Used for both calls, so the second one must overwrite the 1 left in data by the first.
    ForcePlan plan;
    ASSERT_TRUE(plan_force(address_of("MR1203"), true, plan).ok);
    EXPECT_EQ(plan.data_type, 1);
    EXPECT_EQ(plan.count, 1);
    EXPECT_EQ(plan.data, 1);
    ASSERT_TRUE(plan_force(address_of("T7", TimerView::Contact), false, plan).ok);
    // The plan carries the address it was made for; 133 is the code of a T contact.
    EXPECT_EQ(plan.address.device_code, 133);
    EXPECT_EQ(plan.data, 0);
}

TEST(ForcePlan, RefusesWordsWithAHintAtTheBit) {
    struct Case {
        const char* address;
        const char* message;
    };
    // T5 is refused here because it is taken as the timer's value; in the test above T7 passes
    // with the contact view. The two other messages name a bit to use instead, DM100.0 and MR1200.
    const Case cases[] = {
        {"DM100", "DM100 is a word: force one bit of it, such as DM100.0"},
        {"MR1200.U", "MR1200.U is a relay word: force one relay of it, such as MR1200"},
        {"T5", "T5 is a word device: force takes a bit (relays, B, T/C/CTC contacts, DM/EM/FM bits)"},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(expected.address);
        ForcePlan plan;
        const PlanResult result = plan_force(address_of(expected.address), true, plan);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, expected.message);
    }
}

}  // namespace
}  // namespace kvclient
