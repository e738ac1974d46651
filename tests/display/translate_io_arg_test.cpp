/*
 * Checks the text that `TranslateIoArg` writes for a device address, its returned length and its
 * respect for the size of the destination. `Request` builds an address block with a request
 * pointing at it, and each `TextCase` supplies the values and the expected text to one
 * parameterized test. Two suites feed that test, one with named devices and one with codes outside
 * the names. A separate test repeats a single address with different destination sizes and watches
 * the bytes around the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace {

// `request.io_arg` points at the `arg` of the object that was constructed. A copy keeps pointing
// at the original's block, so a copy serves as a record of values and not as a request of its own.
struct Request {
    IoArg arg{};
    IoRequest request{};

    Request(uint16_t code, uint8_t data_type, uint32_t address, uint16_t bit) {
        arg.tag = 0x11;
        arg.device_code = code;
        kv1000_set_io_arg_address(&arg, address);
        arg.host7 = 0xEE;  // the host's byte, not part of the address
        arg.bit = bit;
        request.io_arg = &arg;
        request.data_type = data_type;
        request.offset = 40;  // the text shows the block's own address
        request.count = 7;
    }
};

struct TextCase {
    const char* what;
    uint16_t code;
    uint8_t data_type;
    uint32_t address;
    uint16_t bit;
    const char* text;
};

// GoogleTest uses this to print a failing parameter by its description; otherwise it would dump
// the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TextCase& c) {
    return out << c.what;
}

class AddressText : public testing::TestWithParam<TextCase> {};

TEST_P(AddressText, NamesTheDeviceAndItsAddress) {
    const TextCase& c = GetParam();
    Request fixture(c.code, c.data_type, c.address, c.bit);
    // Snapshot taken before the call, to show afterwards that the address block and the data type
    // were left as they were.
    const Request before = fixture;
    char text[128];
    // A non-zero fill makes sure the terminator found by the string comparison was written by the
    // call and was not there already.
    std::memset(text, 'x', sizeof text);

    const int32_t length = TranslateIoArg(&fixture.request, text, sizeof text);

    EXPECT_STREQ(text, c.text);
    // The length leaves out the terminating zero.
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text)));
    EXPECT_EQ(std::memcmp(&fixture.arg, &before.arg, sizeof fixture.arg), 0);
    EXPECT_EQ(fixture.request.data_type, before.request.data_type);
}

// For the bit devices here, data type 1 gives the bit form and 2 puts the address in brackets,
// while word devices have brackets with either. R pads its bit to two digits, so channel 10, bit 5
// is "1005". A DM bit is not padded, so word 100, bit 5 reads "1005" as well. Timer and counter
// contacts and B show only `bit` and ignore `address`.
INSTANTIATE_TEST_SUITE_P(
    Devices, AddressText,
    testing::Values(TextCase{"DM words", 0, 2, 100, 0, "DM- [100]"},
                    TextCase{"DM, any data type", 0, 1, 100, 0, "DM- [100]"},
                    TextCase{"W in upper-case hexadecimal", 14, 2, 26, 0, "W- [1A]"},
                    TextCase{"W at the largest address", 14, 2, 0xFFFFFF, 0, "W- [FFFFFF]"},
                    TextCase{"VM in decimal", 15, 2, 26, 0, "VM- [26]"},
                    TextCase{"ZD", 16, 3, 1, 0, "ZD- [1]"},
                    TextCase{"R as the word of a word device", 21, 2, 10, 0, "R- [10]"},
                    TextCase{"R bit: channel and two-digit bit", 131, 1, 10, 5, "R- 1005"},
                    TextCase{"R words", 131, 2, 10, 5, "R- [10]"},
                    TextCase{"CR bit of channel 0", 128, 1, 0, 0, "CR- 000"},
                    TextCase{"DM bit: word and bit", 135, 1, 100, 15, "DM- 10015"},
                    TextCase{"DM bit: a one-digit bit is not padded", 135, 1, 100, 5, "DM- 1005"},
                    TextCase{"DM bit, words", 135, 2, 100, 15, "DM- [100]"},
                    TextCase{"B bit in lower-case hexadecimal", 138, 1, 99, 31, "B- 1f"},
                    TextCase{"B words show the bit", 138, 2, 99, 31, "B- [1f]"},
                    TextCase{"T contact", 133, 1, 99, 7, "T- 7"},
                    TextCase{"T contact, words", 133, 2, 99, 7, "T- [7]"},
                    TextCase{"CTC contact", 132, 1, 99, 3, "CTC- 3"}));

// Codes from 128 up are taken as bit devices, and the name comes from the low five bits: 127 gives
// word index 31, 150 gives bit index 22. The way the address is shown follows the full code
// instead. Code 46 has index 14 and so the name W, yet its address 26 stays decimal, where code 14
// shows 1A.
INSTANTIATE_TEST_SUITE_P(
    CodesBeyondTheNames, AddressText,
    testing::Values(TextCase{"word index 25 has no name", 25, 2, 7, 0, "WORDDEV 25: Word 7"},
                    TextCase{"word code 22", 22, 2, 7, 0, "WORDDEV 22: Word 7"},
                    TextCase{"word code 127 is index 31", 127, 2, 7, 0, "WORDDEV 31: Word 7"},
                    TextCase{"word code 32 is index 0", 32, 2, 100, 0, "DM- [100]"},
                    TextCase{"word code 46 is named W but is not W", 46, 2, 26, 0, "W- [26]"},
                    TextCase{"bit code 150 is index 22", 150, 1, 3, 4, "BITDEV 22: Word 3, Bit 4"},
                    TextCase{"bit code 139 is index 11", 139, 2, 3, 4, "BITDEV 11: Word 3, Bit 4"},
                    TextCase{"bit code 160 is named CR but shows the bit", 160, 1, 3, 4, "CR- 4"},
                    TextCase{"bit code 160, words", 160, 2, 3, 4, "CR- [4]"},
                    TextCase{"bit code 170 is named B but shows decimal", 170, 1, 3, 31, "B- 31"},
                    TextCase{"the longest text", 159, 1, 0xFFFFFF, 65535,
                             "BITDEV 31: Word 16777215, Bit 65535"},
                    TextCase{"code 65535", 65535, 2, 1, 2, "BITDEV 31: Word 1, Bit 2"}));

// The text is cut to size - 1 characters; nothing lands past size bytes.
TEST(AddressTextSize, CutsToTheDestination) {
    struct SizeCase {
        uint32_t size;
        // Null marks the size at which nothing may be written, not even a terminator.
        const char* text;
    };
    // The full text has 9 characters and needs 10 bytes with its terminator. Size 9 therefore
    // loses the closing bracket, 10 is the first that fits, and 11 checks that a spare byte
    // changes nothing.
    const SizeCase cases[] = {{0, nullptr},      {1, ""},           {4, "DM-"},        {9, "DM- [100"},
                              {10, "DM- [100]"}, {11, "DM- [100]"}, {100, "DM- [100]"}};
    constexpr size_t Guard = 8;
    // Must be at least the largest size in the table, as the call is told it may use that many
    // bytes from `text`.
    constexpr size_t Room = 100;
    constexpr unsigned char Fill = 0xA5;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        Request fixture(0, 2, 100, 0);
        unsigned char buffer[Guard + Room + Guard];
        std::memset(buffer, Fill, sizeof buffer);
        char* text = reinterpret_cast<char*>(buffer + Guard);

        const int32_t length = TranslateIoArg(&fixture.request, text, c.size);

        for (size_t i = 0; i < Guard; ++i) {
            ASSERT_EQ(buffer[i], Fill) << "written before the destination";
        }
        // Starts at the first byte past the stated size, so it covers the unused room as well as
        // the rear guard. For size 0 this means the whole destination must be untouched.
        for (size_t i = c.size; i < Room + Guard; ++i) {
            ASSERT_EQ(buffer[Guard + i], Fill) << "written at " << i;
        }
        // With size 0 the buffer holds no terminator, so reading it as a string would run off its
        // end; only the length is checked.
        if (c.text == nullptr) {
            EXPECT_EQ(length, 0);
        } else {
            EXPECT_STREQ(text, c.text);
            // The length is that of the text after cutting: size 4 returns 3, not the 9 of the
            // full text.
            EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text)));
        }
    }
}

}  // namespace
