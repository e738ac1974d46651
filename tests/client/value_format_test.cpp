// Values both ways: shown from their bits, and parsed (range-checked) for
// a write.
#include "client/value_format.h"

#include <gtest/gtest.h>

namespace kvclient {
namespace {

// A row serves two tests: one turns `raw` into `text`, the other parses `text` back to `raw`. A
// row added to the table must hold both ways, so text that the parser refuses does not belong
// here.
struct Shown {
    uint32_t raw;
    Format format;
    // Width in bits, 16 or 32. It decides which bits count and where the sign sits: 0xFFFF as a
    // signed value of width 16 is -1.
    unsigned width;
    const char* text;
};

// The 16-bit rows lie at the edges of the signed and unsigned ranges. The float rows include the
// smallest and largest magnitudes, a negative zero that keeps its sign, and the switch to exponent
// form, where 0.0001 is written out but 0.00001 becomes 1e-05.
const Shown shown_cases[] = {
    {1234, Format::Unsigned, 16, "1234"},
    {0xFFFF, Format::Unsigned, 16, "65535"},
    {0x12345, Format::Unsigned, 16, "9029"},  // only the word's own 16 bits
    {0xFFFF, Format::Signed, 16, "-1"},
    {0x8000, Format::Signed, 16, "-32768"},
    {0x7FFF, Format::Signed, 16, "32767"},
    {0xFFFFFFFF, Format::Unsigned, 32, "4294967295"},
    {0x80000000, Format::Signed, 32, "-2147483648"},
    {0xFFFE1DC0, Format::Bits32, 32, "-123456"},
    {0x0001E240, Format::Bits32, 32, "123456"},
    {0x2A, Format::Hex, 16, "0x002A"},
    {0xDEADBEEF, Format::Hex, 32, "0xDEADBEEF"},
    {0x40600000, Format::Float, 32, "3.5"},
    {0x3DCCCCCD, Format::Float, 32, "0.1"},
    {0xC0490FDB, Format::Float, 32, "-3.1415927"},
    {0x00000000, Format::Float, 32, "0"},
    {0x7F7FFFFF, Format::Float, 32, "3.4028235e+38"},
    // As few digits as read back to the same bits, not six at least.
    {0x00000001, Format::Float, 32, "1e-45"},
    {0x80000001, Format::Float, 32, "-1e-45"},
    {0x00800000, Format::Float, 32, "1.1754944e-38"},
    {0x80000000, Format::Float, 32, "-0"},
    {0x3F800001, Format::Float, 32, "1.0000001"},
    {0x47C35000, Format::Float, 32, "100000"},
    {0x38D1B717, Format::Float, 32, "0.0001"},
    {0x3727C5AC, Format::Float, 32, "1e-05"},
    {0x4B7FFFFF, Format::Float, 32, "16777215"},
    {0x4E6E6B28, Format::Float, 32, "1e+09"},
};

TEST(ValueFormat, ShowsBitsInEachFormat) {
    for (const Shown& expected : shown_cases) {
        SCOPED_TRACE(expected.text);
        EXPECT_EQ(format_value(expected.raw, expected.format, expected.width), expected.text);
    }
}

TEST(ValueFormat, ShownValuesParseBackToTheSameBits) {
    for (const Shown& expected : shown_cases) {
        SCOPED_TRACE(expected.text);
        const ValueParse parsed = parse_value(expected.text, expected.format, expected.width);
        // Stops here on a refusal, because `raw` means nothing when the parse failed.
        ASSERT_TRUE(parsed.ok) << parsed.error;
        // A 16-bit row may carry higher bits that are never shown. 0x12345 appears as 9029, which
        // parses to 0x2345, so the expected value is cut to its low 16 bits before comparing.
        // Without the mask that row would fail.
        const uint32_t mask = expected.width == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        EXPECT_EQ(parsed.raw, expected.raw & mask);
    }
}

// Kept apart from the shared table because these do not go both ways: they can be shown, but the
// parser refuses "nan" and "inf" as not finite.
TEST(ValueFormat, NonFiniteFloatsAreShownByName) {
    EXPECT_EQ(format_value(0x7FC00000, Format::Float, 32), "nan");
    EXPECT_EQ(format_value(0x7F800000, Format::Float, 32), "inf");
    EXPECT_EQ(format_value(0xFF800000, Format::Float, 32), "-inf");
}

// `raw` counts only when `ok` is true and `error` only when it is false; the other field is a
// filler in the row.
struct Typed {
    const char* text;
    Format format;
    unsigned width;
    bool ok;
    uint32_t raw;
    const char* error;
};

// Refusals come in two kinds. Text of the wrong form "is not" a number of that format, while
// well-formed text beyond the limits is "out of range": for an unsigned word, 65536 is out of
// range but -1 is not an unsigned number at all. Negative values are stored as two's complement in
// the given width, so -32768 becomes 0x8000 without sign bits above it. Control bytes in the input
// are escaped in the message, which keeps it on one line.
const Typed typed_cases[] = {
    {"65535", Format::Unsigned, 16, true, 0xFFFF, ""},
    {"0", Format::Unsigned, 16, true, 0, ""},
    {"65536", Format::Unsigned, 16, false, 0, "\"65536\" is out of range (0 to 65535)"},
    {"99999999999999999999999", Format::Unsigned, 32, false, 0,
     "\"99999999999999999999999\" is out of range (0 to 4294967295)"},
    {"-1", Format::Unsigned, 16, false, 0, "\"-1\" is not an unsigned number (0 to 65535)"},
    {"+5", Format::Unsigned, 16, false, 0, "\"+5\" is not an unsigned number (0 to 65535)"},
    {"12 ", Format::Unsigned, 16, false, 0, "\"12 \" is not an unsigned number (0 to 65535)"},
    {"", Format::Unsigned, 16, false, 0, "\"\" is not an unsigned number (0 to 65535)"},
    {"-32768", Format::Signed, 16, true, 0x8000, ""},
    {"32768", Format::Signed, 16, false, 0, "\"32768\" is out of range (-32768 to 32767)"},
    {"-32769", Format::Signed, 16, false, 0, "\"-32769\" is out of range (-32768 to 32767)"},
    {"-", Format::Signed, 16, false, 0, "\"-\" is not a signed number (-32768 to 32767)"},
    {"-123456", Format::Bits32, 32, true, 0xFFFE1DC0, ""},
    {"-2147483649", Format::Bits32, 32, false, 0,
     "\"-2147483649\" is out of range (-2147483648 to 2147483647)"},
    {"4294967295", Format::Unsigned, 32, true, 0xFFFFFFFF, ""},
    {"0x2a", Format::Hex, 16, true, 0x2A, ""},
    {"FFFF", Format::Hex, 16, true, 0xFFFF, ""},
    {"0x10000", Format::Hex, 16, false, 0, "\"0x10000\" is out of range (0 to 0xFFFF)"},
    {"0x", Format::Hex, 16, false, 0, "\"0x\" is not a hexadecimal number (0 to 0xFFFF)"},
    {"12G", Format::Hex, 32, false, 0, "\"12G\" is not a hexadecimal number (0 to 0xFFFFFFFF)"},
    {"3.5", Format::Float, 32, true, 0x40600000, ""},
    {"-2e3", Format::Float, 32, true, 0xC4FA0000, ""},
    {"1e39", Format::Float, 32, false, 0, "\"1e39\" is out of range for a 32-bit float"},
    {"nan", Format::Float, 32, false, 0, "\"nan\" is not a finite number"},
    {"inf", Format::Float, 32, false, 0, "\"inf\" is not a finite number"},
    {"1.5x", Format::Float, 32, false, 0, "\"1.5x\" is not a number"},
    {"", Format::Float, 32, false, 0, "\"\" is not a number"},
    {"1\r\n2", Format::Unsigned, 16, false, 0, "\"1\\x0D\\x0A2\" is not an unsigned number (0 to 65535)"},
};

// Covers input as a user might type it: no trimming of spaces, no leading plus for an unsigned
// number, and hexadecimal with or without 0x in either case of letters.
TEST(ValueFormat, ParsesAndRangeChecksTypedValues) {
    for (const Typed& expected : typed_cases) {
        SCOPED_TRACE(expected.text);
        const ValueParse parsed = parse_value(expected.text, expected.format, expected.width);
        EXPECT_EQ(parsed.ok, expected.ok) << parsed.error;
        // Checks only the field that has a meaning for this outcome, and compares the error in
        // full, so a change of wording or of the quoted range shows up here.
        if (expected.ok) {
            EXPECT_EQ(parsed.raw, expected.raw);
        } else {
            EXPECT_EQ(parsed.error, expected.error);
        }
    }
}

// Each name is looked up and then named again, which catches two formats swapped in either
// direction.
TEST(ValueFormat, FormatNamesAsTyped) {
    for (const char* name : {"unsigned", "signed", "32-bit", "hex", "float"}) {
        const std::optional<Format> format = format_from_name(name);
        // Has to hold before the next line dereferences the optional.
        ASSERT_TRUE(format.has_value()) << name;
        EXPECT_EQ(format_name(*format), name);
    }
    EXPECT_FALSE(format_from_name("double").has_value());
}

}  // namespace
}  // namespace kvclient
