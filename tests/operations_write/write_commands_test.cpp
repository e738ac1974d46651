// The commands a write sends: letters, device field, values and line end,
// cut into commands of at most eight values, each in its own bracket.

#include "tests/operations_write/write_fixture.h"
#include "tests/support/test_name.h"

namespace kv::test {
namespace {

// One write request and the commands it must produce, in sending order. The texts carry no line
// end, because bracket adds it.
struct CommandCase {
    const char* name;
    uint16_t code;
    uint32_t address;
    uint8_t data_type;
    // Counted in elements of data_type, not in words: three quad words on DM are twelve values and
    // go out as commands of 8 and 4.
    uint16_t count;
    // The caller's bytes, least significant first. They must cover count elements, since the
    // driver reads them through the request's pointer.
    std::vector<uint8_t> data;
    std::vector<std::string> commands;
    // Last and defaulted, so a row can leave it out. It counts elements of data_type: offset 2 in
    // double words moves DM00100 on by four words to DM00104.
    uint16_t offset = 0;
};

constexpr uint8_t Word = 2;
constexpr uint8_t DoubleWord = 3;
constexpr uint8_t HostWord = 4;
constexpr uint8_t QuadWord = 7;

// Rows are reached by position, but each test takes its name from the row's name. GoogleTest
// rejects duplicate names within a suite, so a new row needs a name that stays distinct after
// test_name_of.
const std::vector<CommandCase>& command_cases() {
    // Where a device holds 32-bit values, two words make one value, low word first: words 1 and 2
    // give 2 * 65536 + 1 = 131073. A negative value is a minus sign and ten digits, so 0xFFFFFFFF
    // is -0000000001. Seventeen words make nine such values, which T sends as 8 and 1 but ZD as 4,
    // 4 and 1, stepping from Z01 to Z05 and Z09. A single value takes WR or WS; several, or none,
    // take WRS or WSS with a count. CR words advance by whole words: eight words after CR0200.U
    // comes CR1000.U.
    static const std::vector<CommandCase> cases = {
        // The worked commands.
        {"DM one word", 0, 100, Word, 1, words({123}), {"WR DM00100 00123"}},
        {"DM three words", 0, 100, Word, 3, words({1, 2, 3}), {"WRS DM00100 3 00001 00002 00003"}},
        {"PT one double word", 9, 5, DoubleWord, 1, dwords({100}), {"WS T0005 0000000100"}},
        {"ZD two words", 16, 1, Word, 2, words({1, 2}), {"WR Z01.D 0000131073"}},
        {"ZD three words", 16, 1, Word, 3, words({1, 2, 3}), {"WRS Z01.D 2 0000131073 0000000003"}},
        {"CR word", 18, 2, Word, 1, words({5}), {"WR CR0200.U 00005"}},
        {"MR word, two words", 19, 3, Word, 2, words({7, 8}), {"WRS MR00300.U 2 00007 00008"}},
        {"W in hexadecimal", 14, 26, Word, 1, words({7}), {"WR W001A 00007"}},
        {"DM ten words",
         0,
         100,
         Word,
         10,
         words(numbered_words(1, 10)),
         {"WRS DM00100 8 00001 00002 00003 00004 00005 00006 00007 00008", "WRS DM00108 2 00009 00010"}},
        {"ZD ten words",
         16,
         1,
         Word,
         10,
         words(numbered_words(1, 10)),
         {"WRS Z01.D 4 0000131073 0000262147 0000393221 0000524295", "WR Z05.D 0000655369"}},

        // No values: still one command, in the multi-item form.
        {"DM count 0", 0, 100, Word, 0, {}, {"WRS DM00100 0"}},
        {"ZD count 0", 16, 1, Word, 0, {}, {"WRS Z01.D 0"}},
        {"T word count 0", 12, 0, Word, 0, {}, {"WRS T0000 0"}},

        // Eight values to a command.
        {"DM eight words",
         0,
         100,
         Word,
         8,
         words(numbered_words(1, 8)),
         {"WRS DM00100 8 00001 00002 00003 00004 00005 00006 00007 00008"}},
        {"DM nine words",
         0,
         100,
         Word,
         9,
         words(numbered_words(1, 9)),
         {"WRS DM00100 8 00001 00002 00003 00004 00005 00006 00007 00008", "WR DM00108 00009"}},

        // ZD: words in pairs, the high half of a missing word 0, the address by registers.
        {"ZD one word", 16, 1, Word, 1, words({7}), {"WR Z01.D 0000000007"}},
        {"ZD double words",
         16,
         3,
         DoubleWord,
         2,
         dwords({0x00020001, 0xFFFFFFFF}),
         {"WRS Z03.D 2 0000131073 -0000000001"}},
        {"ZD seventeen words",
         16,
         1,
         Word,
         17,
         words(numbered_words(1, 17)),
         {"WRS Z01.D 4 0000131073 0000262147 0000393221 0000524295",
          "WRS Z05.D 4 0000655369 0000786443 0000917517 0001048591", "WR Z09.D 0000000017"}},

        // 32-bit values: signed, ten digits; a word count's odd last word is a value of its own.
        {"C negative values",
         13,
         3,
         DoubleWord,
         3,
         dwords({0xFFFFFFFF, 0x80000000, 0x7FFFFFFF}),
         {"WRS C0003 3 -0000000001 -2147483648 2147483647"}},
        {"T three words", 12, 10, Word, 3, words({1, 2, 3}), {"WRS T0010 2 0000131073 0000000003"}},
        {"T one word", 12, 0, Word, 1, words({9}), {"WR T0000 0000000009"}},
        {"T seventeen words",
         12,
         0,
         Word,
         17,
         words(numbered_words(1, 17)),
         {"WRS T0000 8 0000131073 0000262147 0000393221 0000524295 0000655369 0000786443 0000917517 "
          "0001048591",
          "WR T0008 0000000017"}},
        {"T quad word", 12, 0, QuadWord, 1, dwords({1, 0xFFFFFFFE}), {"WRS T0000 2 0000000001 -0000000002"}},

        // 16-bit values: unsigned, five digits.
        {"DM value range", 0, 0, Word, 3, words({0, 0x8000, 0xFFFF}), {"WRS DM00000 3 00000 32768 65535"}},
        {"DM double words",
         0,
         0,
         DoubleWord,
         2,
         words({1, 2, 3, 4}),
         {"WRS DM00000 4 00001 00002 00003 00004"}},
        {"DM host words", 0, 0, HostWord, 2, words({1, 2}), {"WRS DM00000 2 00001 00002"}},
        {"DM quad words",
         0,
         0,
         QuadWord,
         3,
         words(numbered_words(1, 12)),
         {"WRS DM00000 8 00001 00002 00003 00004 00005 00006 00007 00008",
          "WRS DM00008 4 00009 00010 00011 00012"}},
        {"DM offset in double words", 0, 100, DoubleWord, 1, words({5, 6}), {"WRS DM00104 2 00005 00006"}, 2},
        {"ZF four words", 17, 10, Word, 4, words({1, 2, 3, 4}), {"WRS ZF000010 4 00001 00002 00003 00004"}},
        {"CR word ten words",
         18,
         2,
         Word,
         10,
         words(numbered_words(1, 10)),
         {"WRS CR0200.U 8 00001 00002 00003 00004 00005 00006 00007 00008", "WRS CR1000.U 2 00009 00010"}},

        // Every other writable device, with its letters and number format.
        {"CM", 1, 1, Word, 1, words({1}), {"WR CM00001 00001"}},
        {"TM", 2, 1, Word, 1, words({1}), {"WR TM001 00001"}},
        {"EM", 3, 1, Word, 1, words({1}), {"WR EM00001 00001"}},
        {"FM", 4, 1, Word, 1, words({1}), {"WR FM00001 00001"}},
        {"Z", 5, 1, Word, 1, words({1}), {"WR Z01 00001"}},
        {"CTH", 7, 12, DoubleWord, 1, dwords({1}), {"WR CTH12 0000000001"}},
        {"PCTC", 8, 12, DoubleWord, 1, dwords({1}), {"WS CTC12 0000000001"}},
        {"PC two values", 10, 4, DoubleWord, 2, dwords({1, 2}), {"WSS C0004 2 0000000001 0000000002"}},
        {"C", 13, 4, DoubleWord, 1, dwords({1}), {"WR C0004 0000000001"}},
        {"W above 9", 14, 0xABC, Word, 1, words({1}), {"WR W0ABC 00001"}},
        {"VM", 15, 1, Word, 1, words({1}), {"WR VM0001 00001"}},
        {"LR word", 20, 4, Word, 1, words({1}), {"WR LR00400.U 00001"}},
        {"R word", 21, 5, Word, 1, words({1}), {"WR R00500.U 00001"}},
    };
    return cases;
}

// The parameter is a row's index in command_cases, and the request, buffer and recorders come from
// WriteTest.
class WriteCommands : public WriteTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(WriteCommands, SendsEachCommandInItsOwnBracket) {
    const CommandCase& row = command_cases()[GetParam()];
    // With the link already up, the transcript starts at the first command's bracket and holds no
    // set-up calls.
    link_up();
    set_request(row.code, row.address, row.data_type, row.count, row.data);
    // Assigned for each row because set_request does not touch it.
    request.offset = row.offset;
    request.post_delay_ms = 3;

    EXPECT_EQ(write(), 1);

    std::vector<std::string> expected = brackets(row.commands);
    // The pause comes once, after the last bracket, however many commands the request was cut
    // into.
    expected.push_back("sleep 3");
    expect_transcript(expected);
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(link_state.receiver_mode, ReceiverModeWrite);
    // Four characters is the length of OK with its line end, and of the CF that answers the
    // closing CQ. The value stays in link_state after the request ends.
    EXPECT_EQ(link_state.expected_reply_length, 4);
}

// Range excludes its upper end, so the indices run from 0 to the last row and a new row is picked
// up without a change here.
INSTANTIATE_TEST_SUITE_P(Table, WriteCommands, ::testing::Range<size_t>(0, command_cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& param_info) {
                             return test_name_of(command_cases()[param_info.param].name);
                         });

// link_up is left out on purpose: the write itself must set up the link, and the command's bracket
// must follow in the same call.
TEST_F(WriteTest, FirstRequestSetsUpTheLinkBeforeItsCommand) {
    set_request(0, 100, Word, 1, words({123}));
    EXPECT_EQ(write(), 1);
    expect_transcript(link_set_up_at_9600() + bracket("WR DM00100 00123"));
    EXPECT_TRUE(status_untouched());
}

TEST_F(WriteTest, EveryReplyIsTracedAsAWriteOfTheCallersRequest) {
    link_up();
    set_request(0, 100, Word, 10, words(numbered_words(1, 10)));
    EXPECT_EQ(write(), 1);

    // Two commands with three exchanges each. The assertion stops the test on any other number,
    // which also keeps index / 3 within the two texts below.
    ASSERT_EQ(traces.size(), 6u);
    const std::string commands[] = {"WRS DM00100 8 00001 00002 00003 00004 00005 00006 00007 00008\r\n",
                                    "WRS DM00108 2 00009 00010\r\n"};
    for (size_t index = 0; index < traces.size(); ++index) {
        SCOPED_TRACE(index);
        const PacketTrace& trace = traces[index];
        EXPECT_EQ(trace.operation, 1);
        // Compares addresses: although the request is cut into two commands, each trace must point
        // to the caller's own request and not to a copy made for one command.
        EXPECT_EQ(trace.request, &request);
        EXPECT_EQ(trace.port, Port);
        EXPECT_EQ(trace.result, 0);
        // Step 0 is the opening CR, step 1 the command and step 2 the closing CQ. Index 4, for
        // example, is step 1 of bracket 1, the second command. CR and CQ are 4 bytes with their
        // line ends.
        const size_t step = index % 3;
        EXPECT_EQ(trace.sent_length, step == 1 ? commands[index / 3].size() : 4u);
    }
}

}  // namespace
}  // namespace kv::test
