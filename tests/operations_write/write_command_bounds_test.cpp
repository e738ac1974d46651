// The longest write commands fit the send buffer whole, and the command
// text is never formatted past the room it is given.
#include <cstring>

#include "devices/device_table.h"
#include "operations/write_command_text.h"
#include "tests/operations_write/write_fixture.h"

namespace kv::test {
namespace {

// The largest start of all: the largest 24-bit address and the largest
// offset, 16777215 + 65535.
constexpr uint32_t LargestAddress = 0xFFFFFF;
constexpr uint16_t LargestOffset = 0xFFFF;

// Each value takes 12 characters with its blank, the most a signed 32-bit number can need, so the
// eight add 96.
std::string eight_most_negative() {
    std::string values;
    for (int value = 0; value < 8; ++value) {
        values += " -2147483648";
    }
    return values;
}

struct LongestCommand {
    const char* name;
    uint16_t code;
    uint8_t data_type;
    std::vector<uint8_t> data;
    std::string command;
};

const std::vector<uint8_t> EightMostNegative = dwords(std::vector<uint32_t>(8, 0x80000000u));

TEST_F(WriteTest, LongestCommandsGoOutWhole) {
    const LongestCommand cases[] = {
        {"T", 12, 3, EightMostNegative, "WRS T16842750 8" + eight_most_negative()},
        {"PT", 9, 3, EightMostNegative, "WSS T16842750 8" + eight_most_negative()},
        {"CTH", 7, 3, EightMostNegative, "WRS CTH16842750 8" + eight_most_negative()},
        {"MR word", 19, 2, words(std::vector<uint16_t>(8, 0xFFFF)),
         "WRS MR1684275000.U 8 65535 65535 65535 65535 65535 65535 65535 65535"},
    };
    for (const LongestCommand& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        link_up();
        // set_request leaves the offset alone, so it is set separately. The commands then start at
        // 16777215 + 65535 = 16842750.
        set_request(row.code, LargestAddress, row.data_type, 8, row.data);
        request.offset = LargestOffset;

        EXPECT_EQ(write(), 1);

        expect_transcript(bracket(row.command));
        // One trace each for the opening CR, the command and the closing CQ, so index 1 is the
        // command. SetUp does not clear traces, hence the clear at the end of each row.
        ASSERT_EQ(traces.size(), 3u);
        // The two extra bytes are the line end, which the row's text leaves out.
        EXPECT_EQ(traces[1].sent_length, row.command.size() + 2);
        traces.clear();
    }
}

TEST(WriteCommandText, NeverFormatsPastItsRoom) {
    const DeviceRow& cth = *find_device(7);
    const std::string command = "WRS CTH16842750 8" + eight_most_negative() + "\r\n";
    // 17 characters up to the count, 96 for the values and 2 for the line end.
    ASSERT_EQ(command.size(), 115u);
    constexpr size_t Slack = 16;

    // Runs from 112 to 116: three sizes too small, the exact fit and one to spare.
    for (size_t size = command.size() - 3; size <= command.size() + 1; ++size) {
        SCOPED_TRACE(size);
        std::vector<char> out(size + Slack, '#');
        // A new reader for each size, so that every attempt starts at the first value.
        WriteDataReader data(EightMostNegative.data(), 16);
        const uint32_t length = format_write_command(out.data(), size, cth, 16842750, 8, data);
        if (size >= command.size()) {
            ASSERT_EQ(length, command.size());
            EXPECT_EQ(std::string(out.data(), length), command);
        } else {
            EXPECT_EQ(length, 0u) << "a command that does not fit is not made";
        }
        // At the exact fit of 115 this also rules out a terminating zero after the text, as it
        // would land on the first filler byte.
        EXPECT_EQ(std::string(out.data() + size, Slack), std::string(Slack, '#'))
            << "nothing written past the room given";
    }
}

}  // namespace
}  // namespace kv::test
