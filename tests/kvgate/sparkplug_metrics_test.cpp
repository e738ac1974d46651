/*
 * Checks how a tag's registers become a Sparkplug metric and how a command's metric becomes
 * registers again, using one constant table of twelve tags. The tests pick a tag by its index and
 * pass its configuration and layout to metric_type, set_metric_value or command_value. Values are
 * followed from registers to the protobuf field and back, and the schema itself is compared with
 * literal wire bytes. A refused command must give an error text and no registers.
 */
#include "sparkplug_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tag_fixture.h"

namespace kvgate {
namespace {

// 0 words, 1 signed word, 2 float, 3 32-bit pair, 4 bit, 5 bits, 6 hex,
// 7 timer (32-bit device), 8 signed words, 9 floats, 10 timers, 11 signed timer.
const TagFixture& fixture() {
    // The position of a tag_text call is the index the tests use, so a tag added in the middle
    // shifts the expected types and the cases behind it. Add new ones at the end.
    static const TagFixture tags(
        tag_text("word", "DM0", 0, 100) + tag_text("signed", "DM1", 1, 100, "format = \"signed\"") +
        tag_text("flow", "DM2", 2, 100, "format = \"float\"") +
        tag_text("total", "DM4", 4, 100, "format = \"32-bit\"") +
        tag_text("door", "MR000", 0, 100, "format = \"bit\"") +
        tag_text("pumps", "MR100", 10, 100, "format = \"bit\"\ncount = 12") +
        tag_text("mask", "DM6", 6, 100, "format = \"hex\"") + tag_text("timer", "T3", 10, 100) +
        tag_text("levels", "DM20", 20, 100, "format = \"signed\"\ncount = 2") +
        tag_text("flows", "DM30", 30, 100, "format = \"float\"\ncount = 2") +
        tag_text("timers", "T10", 40, 100, "count = 2") +
        tag_text("offset", "T20", 50, 100, "format = \"signed\""));
    return tags;
}

// Use the same index here and in layout(): a mismatch would pair one tag's format with another
// tag's layout.
const TagConfig& tag(size_t index) {
    return fixture().config.tags[index];
}
const TagLayout& layout(size_t index) {
    return fixture().map.layout(index);
}

// Takes ints so that values such as 0xD0 fit a braced list without a narrowing error where char is
// signed. The length comes from the list, so zero bytes are kept.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out.push_back(static_cast<char>(value));
    return out;
}

TEST(KvgateSparkplugMetrics, TypesFollowTheFormatTheDeviceAndTheCount) {
    // In the order of the fixture's tags. The timers give UInt32 without any format, as their
    // device is 32 bits wide, and Int32 when the format is signed.
    const spb::DataType expected[] = {spb::UInt16,     spb::Int16,        spb::Float,       spb::Int32,
                                      spb::Boolean,    spb::BooleanArray, spb::UInt16,      spb::UInt32,
                                      spb::Int16Array, spb::FloatArray,   spb::UInt32Array, spb::Int32};
    for (size_t index = 0; index < std::size(expected); ++index) {
        EXPECT_EQ(metric_type(tag(index), layout(index)), expected[index]) << tag(index).name;
    }
}

TEST(KvgateSparkplugMetrics, ValuesTravelAsTheControllersBitsInTheirTypesField) {
    // A case fills only the member that field names. The others stand at 0 or empty, which is what
    // protobuf getters return for a oneof member that is not set.
    struct Case {
        size_t tag;
        std::vector<uint16_t> registers;
        spb::Payload_Metric::ValueCase field;
        uint32_t int_value;
        float float_value;
        std::string bytes_value;
    };
    const float pi = 3.14159274f;
    // Two-register values hold the low word first: {0x86A0, 0x0001} is 0x000186A0, or 100000, and
    // {0x0FDB, 0x4049} is 0x40490FDB, the bits of pi. Of the twelve bits, 0,0,1,1,0,1,0,0 make
    // 0x34, and 1,1,0,1 make 0xD0 with the low half padded by zeros.
    const Case cases[] = {
        {0, {65535}, spb::Payload_Metric::kIntValue, 65535, 0, ""},
        // A signed -100 is its 16 bits, as the controller holds it.
        {1, {65436}, spb::Payload_Metric::kIntValue, 0xFF9C, 0, ""},
        {2, {0x0FDB, 0x4049}, spb::Payload_Metric::kFloatValue, 0, pi, ""},
        {3, {0xFFFE, 0xFFFF}, spb::Payload_Metric::kIntValue, 0xFFFFFFFE, 0, ""},
        {6, {0x1F}, spb::Payload_Metric::kIntValue, 0x1F, 0, ""},
        {7, {0x86A0, 0x0001}, spb::Payload_Metric::kIntValue, 100000, 0, ""},
        // Arrays: packed little endian. -30000 and 30000, the standard's own
        // example of an Int16Array.
        {8, {0x8AD0, 0x7530}, spb::Payload_Metric::kBytesValue, 0, 0, bytes({0xD0, 0x8A, 0x30, 0x75})},
        {9,
         {0x0FDB, 0x4049, 0x0000, 0xBFC0},
         spb::Payload_Metric::kBytesValue,
         0,
         0,
         bytes({0xDB, 0x0F, 0x49, 0x40, 0x00, 0x00, 0xC0, 0xBF})},
        {10,
         {0x86A0, 0x0001, 7, 0},
         spb::Payload_Metric::kBytesValue,
         0,
         0,
         bytes({0xA0, 0x86, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00})},
        // A BooleanArray: the count (4 bytes, little endian), then the bits,
        // first value in the top bit: the standard's example of twelve.
        {5,
         {0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1},
         spb::Payload_Metric::kBytesValue,
         0,
         0,
         bytes({0x0C, 0x00, 0x00, 0x00, 0x34, 0xD0})},
    };
    for (const Case& c : cases) {
        spb::Payload_Metric metric;
        set_metric_value(metric, tag(c.tag), layout(c.tag), c.registers);
        EXPECT_EQ(metric.value_case(), c.field) << tag(c.tag).name;
        EXPECT_EQ(metric.int_value(), c.int_value) << tag(c.tag).name;
        EXPECT_EQ(metric.float_value(), c.float_value) << tag(c.tag).name;
        EXPECT_EQ(metric.bytes_value(), c.bytes_value) << tag(c.tag).name;
    }
    // The bit tag stands apart because Case has no boolean member.
    spb::Payload_Metric bit;
    set_metric_value(bit, tag(4), layout(4), {1});
    EXPECT_TRUE(bit.has_boolean_value() && bit.boolean_value());
}

// The schema's field numbers are the wire format: checked against bytes
// laid out by hand from the protobuf encoding rules.
TEST(KvgateSparkplugMetrics, TheSchemaWritesTheWireFormatHostsRead) {
    // A key byte is the field number times 8 plus the wire type: 0x12 is field 2 as a block with a
    // length, here 9 bytes. Inside the metric 0x20 is field 4, the datatype, and 0x50 is field 10,
    // int_value.
    spb::Payload payload;
    payload.set_timestamp(1);
    spb::Payload_Metric& metric = *payload.add_metrics();
    metric.set_name("a");
    metric.set_alias(2);
    metric.set_datatype(spb::UInt16);
    metric.set_int_value(7);
    payload.set_seq(3);
    EXPECT_EQ(payload.SerializeAsString(), bytes({0x08, 0x01, 0x12, 0x09, 0x0A, 0x01, 'a', 0x10, 0x02, 0x20,
                                                  0x06, 0x50, 0x07, 0x18, 0x03}));

    // Neither timestamp nor seq is set on this payload, and the expected bytes hold neither: unset
    // fields are left out, not written as 0.
    spb::Payload other;
    spb::Payload_Metric& flag = *other.add_metrics();
    flag.set_timestamp(5);
    flag.set_is_null(true);
    flag.set_boolean_value(true);
    spb::Payload_PropertySet& properties = *flag.mutable_properties();
    properties.add_keys("k");
    properties.add_values()->set_type(spb::String);
    spb::Payload_Metric& wide = *other.add_metrics();
    wide.set_long_value(9);
    spb::Payload_Metric& real = *other.add_metrics();
    real.set_float_value(1.0f);
    spb::Payload_Metric& raw = *other.add_metrics();
    raw.set_bytes_value("z");
    // Field 16 needs a key of two bytes: 16 * 8 + 2 is 130, written as 0x82 0x01. The float 1.0 is
    // 0x3F800000, lowest byte first.
    EXPECT_EQ(other.SerializeAsString(),
              bytes({0x12, 0x0F, 0x18, 0x05, 0x38, 0x01, 0x4A, 0x07, 0x0A, 0x01, 'k', 0x12, 0x02, 0x08, 0x0C,
                     0x70, 0x01,                                // timestamp 3, is_null 7, properties 9,
                                                                // boolean 14
                     0x12, 0x02, 0x58, 0x09,                    // long_value 11
                     0x12, 0x05, 0x65, 0x00, 0x00, 0x80, 0x3F,  // float_value 12
                     0x12, 0x04, 0x82, 0x01, 0x01, 'z'}));      // bytes_value 16
    // These numbers travel in the datatype field, so a renumbered enum would still compile while
    // hosts read another type.
    EXPECT_EQ(static_cast<int>(spb::BooleanArray), 32);
    EXPECT_EQ(static_cast<int>(spb::FloatArray), 30);
    EXPECT_EQ(static_cast<int>(spb::Int64), 4);
}

spb::Payload_Metric scalar(uint32_t int_value) {
    spb::Payload_Metric metric;
    metric.set_int_value(int_value);
    return metric;
}

TEST(KvgateSparkplugMetrics, EveryValueABirthCarriesIsTakenBackByACommand) {
    struct Case {
        size_t tag;
        std::vector<uint16_t> registers;
    };
    // Mostly edge values: 0x8000 is -32768, and {0x1170, 0x0001} is 70000, which needs both
    // registers. Twelve bits fill a byte and a half, so the padding must not come back as values.
    const Case cases[] = {
        {0, {0}},
        {0, {65535}},
        {1, {0x8000}},
        {2, {0x0000, 0xC000}},
        {3, {0x1170, 0x0001}},
        {4, {1}},
        {5, {1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1}},
        {6, {0xFFFF}},
        {7, {0xFFFF, 0xFFFF}},
        {8, {0xFFFF, 0x7FFF}},
        {9, {0x0000, 0x3FC0, 0x0FDB, 0x4049}},
        {10, {1, 2, 3, 4}},
        {11, {0xFF9C, 0xFFFF}},
    };
    for (const Case& c : cases) {
        spb::Payload_Metric metric;
        set_metric_value(metric, tag(c.tag), layout(c.tag), c.registers);
        metric.set_datatype(metric_type(tag(c.tag), layout(c.tag)));
        const CommandValue back = command_value(metric, tag(c.tag), layout(c.tag));
        EXPECT_TRUE(back.ok) << tag(c.tag).name << ": " << back.error;
        EXPECT_EQ(back.registers, c.registers) << tag(c.tag).name;
    }
}

TEST(KvgateSparkplugMetrics, CommandsInOtherFormsOfTheSameValueAreTaken) {
    // A negative Int16 sign-extended to 32 bits, as some hosts send it.
    const CommandValue extended = command_value(scalar(0xFFFFFF9C), tag(1), layout(1));
    // 0xFFFFFF9C is -100 in 32 bits, and its low 16 bits, 0xFF9C, are the register.
    EXPECT_TRUE(extended.ok) << extended.error;
    EXPECT_EQ(extended.registers, std::vector<uint16_t>{0xFF9C});
    // 32768 to 65535 are an Int16's 16 bits, as a Modbus write of the
    // register takes them.
    const CommandValue bits = command_value(scalar(40000), tag(1), layout(1));
    // 40000 is 0x9C40, or -25536 as an Int16. So the values taken reach up to 65535, though the
    // refusal text names only the signed range.
    EXPECT_TRUE(bits.ok) << bits.error;
    EXPECT_EQ(bits.registers, std::vector<uint16_t>{40000});
    // No datatype with the value: the metric's own is taken.
    const CommandValue plain = command_value(scalar(42), tag(0), layout(0));
    EXPECT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.registers, std::vector<uint16_t>{42});
}

TEST(KvgateSparkplugMetrics, CommandsThatDoNotFitTheMetricAreRefused) {
    struct Case {
        const char* what;
        size_t tag;
        spb::Payload_Metric metric;
        const char* error;  // a part of it
    };
    const auto with_type = [](spb::Payload_Metric metric, uint32_t type) {
        metric.set_datatype(type);
        return metric;
    };
    const auto real = [](float value) {
        spb::Payload_Metric metric;
        metric.set_float_value(value);
        return metric;
    };
    const auto raw = [](std::string value) {
        spb::Payload_Metric metric;
        metric.set_bytes_value(std::move(value));
        return metric;
    };
    const auto flag = [] {
        spb::Payload_Metric metric;
        metric.set_boolean_value(true);
        return metric;
    };
    // Holds both a value and is_null: the null must win, or the command would write 1.
    spb::Payload_Metric null_value = scalar(1);
    null_value.set_is_null(true);
    // 5 would fit a UInt16, but the field has to match the type; nothing is converted from
    // long_value or string_value.
    spb::Payload_Metric wide;
    wide.set_long_value(5);
    spb::Payload_Metric text;
    text.set_string_value("5");
    // -40000 arrives as 0xFFFF63C0, whose low 16 bits look like a valid 25536, so the range has to
    // be checked before the value is cut to 16 bits. Byte strings need their exact length: twelve
    // bits take 4 + 2 bytes. A count of 11 also takes 6, so only comparing the count itself with
    // 12 finds it. The count 0xFFFFFFFF would wrap if it were rounded up to whole bytes in 32
    // bits.
    const Case cases[] = {
        {"another datatype", 0, with_type(scalar(5), spb::Int32), "UInt16, the command says Int32"},
        {"an unknown datatype", 0, with_type(scalar(5), 99), "an unknown type"},
        {"a long for a UInt16", 0, wide, "takes int_value, the command has long_value"},
        {"a text for a UInt16", 0, text, "the command has string_value"},
        {"a float for a word", 0, real(1.5f), "the command has float_value"},
        {"an int for a Boolean", 4, scalar(1), "takes boolean_value"},
        {"a Boolean for a float", 2, flag(), "takes float_value"},
        {"no value", 0, spb::Payload_Metric(), "the command has no value"},
        {"a null", 0, null_value, "null value"},
        {"over 65535", 0, scalar(65536), "out of range (0 to 65535)"},
        {"over 65535 for an Int16", 1, scalar(70000), "out of range (-32768 to 32767)"},
        {"below -32768", 1, scalar(static_cast<uint32_t>(-40000)), "out of range (-32768 to 32767)"},
        {"NaN", 2, real(std::numeric_limits<float>::quiet_NaN()), "not a finite number"},
        {"infinity", 2, real(std::numeric_limits<float>::infinity()), "not a finite number"},
        {"an int for an array", 8, scalar(1), "takes bytes_value"},
        {"an array short of a value", 8, raw(bytes({1, 0})), "takes 2 value(s) (4 bytes), the command has 2"},
        {"an array one byte short", 8, raw(bytes({1, 0, 2})), "the command has 3 bytes"},
        {"a huge array", 10, raw(std::string(1 << 20, '\x01')), "the command has 1048576 bytes"},
        {"a float array with a NaN", 9, raw(bytes({0, 0, 0x80, 0x3F, 0, 0, 0xC0, 0x7F})),
         "value 1 is not a finite number"},
        {"bits without a count", 5, raw(bytes({0x0C, 0})), "no count"},
        {"bits of another count", 5, raw(bytes({0x0B, 0, 0, 0, 0x34, 0xD0})),
         "the command has 11 in 6 bytes"},
        {"bits with bytes to spare", 5, raw(bytes({0x0C, 0, 0, 0, 0x34, 0xD0, 0})), "12 in 7 bytes"},
        {"a huge count of bits", 5, raw(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0xD0})), "4294967295 in 6"},
    };
    for (const Case& c : cases) {
        const CommandValue result = command_value(c.metric, tag(c.tag), layout(c.tag));
        EXPECT_FALSE(result.ok) << c.what;
        // No half-decoded registers may be left for a caller to queue.
        EXPECT_TRUE(result.registers.empty()) << c.what;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
    }
}

}  // namespace
}  // namespace kvgate
