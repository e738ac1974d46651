// The read as a request: refusals before and after the link set-up, a
// request of no elements, a failing command among several, and the first
// request after loading on a port configured above 9600.
#include <string>
#include <vector>

#include "link/link_state.h"
#include "tests/operations_read/read_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint8_t RequestRejected = 7;

struct Refusal {
    std::string name;
    uint16_t code;
    uint8_t data_type;
    bool after_set_up;  // refused by the read itself, once the link is set up
};

// A refused request writes its status and nothing else: no command, no
// byte of the buffer, no pause.
TEST_F(ReadTest, RefusalsComeBeforeOrAfterTheLinkSetUp) {
    const Refusal refusals[] = {
        {"data type 4 on CR bits", 128, 4, true},
        {"data type 4 on CR words", 18, 4, true},
        {"data type 5 on DM", 0, 5, true},
        {"data type 5 on ZD", 16, 5, true},
        {"data type 3 on T contacts", 133, 3, true},
        {"data type 7 on B", 138, 7, true},
        {"data type 5 on DM bits", 135, 5, true},
        {"data type 1 on DM", 0, 1, false},
        {"data type 1 on CR words", 18, 1, false},
        {"data type 6", 0, 6, false},
        {"data type 0", 135, 0, false},
        {"data type 8", 128, 8, false},
        {"device code 22", 22, 2, false},
        {"device code 127", 127, 2, false},
        {"device code 139", 139, 1, false},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        reset_link_state_for_tests();
        host.reset();
        host.attach(&controller);
        status = StatusMarker;
        set_request(refusal.code, 100, 3, refusal.data_type, 2, 16);
        set_link_limits(100, 1, 5);
        EXPECT_EQ(read(), 0);
        EXPECT_EQ(status.code, RequestRejected);
        EXPECT_EQ(status.tag, Tag);
        EXPECT_TRUE(buffer.untouched());
        if (refusal.after_set_up) {
            expect_transcript(SetUpAt9600);
            EXPECT_EQ(link_state.link_set_up, 1);
        } else {
            expect_transcript({});
            EXPECT_EQ(link_state.saved_baud_rate, 0u) << "the link is not touched";
        }
    }
    EXPECT_THAT(reads, IsEmpty());
}

struct NoElements {
    std::string name;
    uint16_t code;
    uint16_t bit;
    uint8_t data_type;
    std::string command;
};

// A count of 0 still sends one command, whose reply is its line end alone.
// The caller's buffer holds no element, so nothing may be stored: not a
// byte of packed bits, not a contact byte, not a single bit.
TEST_F(ReadTest, ACountOfZeroReadsOneEmptyCommandAndStoresNothing) {
    const NoElements cases[] = {
        {"DM words", 0, 0, 2, "RD DM00100\r\n"},
        {"T values", 12, 0, 2, "RD T0100\r\n"},
        {"ZD, zero registers in the counted form", 16, 0, 2, "RDS Z100.D 0\r\n"},
        {"CR bits packed", 128, 3, 2, "RD CR10003\r\n"},
        {"CR bit", 128, 3, 1, "RD CR10003\r\n"},
        {"T contacts", 133, 3, 2, "RD T0003\r\n"},
        {"T contact bit", 133, 3, 1, "RD T0003\r\n"},
        {"DM bit", 135, 3, 1, "RD DM00100\r\n"},
        {"DM bit words", 135, 3, 2, "RD DM00100\r\n"},
    };
    for (const NoElements& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        controller.reset();
        reads.clear();
        SetUp();
        set_request(row.code, 100, row.bit, row.data_type, 0, 0);
        answer_reads({"\n"});
        EXPECT_EQ(read(), 1);
        expect_transcript(joined({SetUpAt9600, bracket(row.command, "\n")}));
        EXPECT_THAT(reads, ElementsAre(HeardRead{row.command, 1}));
        EXPECT_TRUE(buffer.untouched());
        EXPECT_TRUE(status_untouched());
    }
}

// Any other reply to an empty command is classified by the receiver as for
// every command: a data item where the line end belongs is a bad frame.
TEST_F(ReadTest, ACountOfZeroFailsOnAnyOtherReply) {
    set_request(0, 100, 0, 2, 0, 0);
    set_link_limits(20, 1);
    answer_reads({"00123\r\n"});
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(status.tag, Tag);
    EXPECT_TRUE(buffer.untouched());
    expect_transcript(joined(
        {SetUpAt9600,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 00123\r\n", "idle *"}}));
}

// The second command fails on error replies: the first command's bytes stay,
// nothing is stored for the second, and its status is the request's.
TEST_F(ReadTest, AFailedCommandKeepsTheEarlierCommandsBytes) {
    std::vector<uint32_t> values;
    std::vector<uint8_t> expected;
    for (uint32_t index = 0; index < 48; ++index) {
        values.push_back(index + 300);
        append_le(expected, index + 300, 2);
    }
    expected.insert(expected.end(), 4, GuardedBuffer::Marker);
    set_request(0, 100, 0, 2, 50, 100);
    set_link_limits(400, 2);  // room for the 289-byte reply at 9600
    answer_reads({words_reply(values), "E1\r\n", "E1\r\n"});
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(status.code, 6);
    EXPECT_EQ(status.tag, Tag);
    EXPECT_EQ(buffer.contents(), expected);
    const std::vector<std::string> refused = {
        "write@9600 CR\r\n", "read CC\r\n", "write@9600 RDS DM00148 2\r\n", "read E1\r\n", "idle *",
        "write@9600 CQ\r\n", "read CF\r\n"};
    expect_transcript(
        joined({SetUpAt9600, bracket("RDS DM00100 48\r\n", words_reply(values)), refused, refused}));
    EXPECT_EQ(link_state.link_set_up, 1) << "error replies do not forget the link";
}

std::vector<PacketTrace> traces;
void record_trace(PacketTrace* trace) {
    traces.push_back(*trace);
}

// The first request after loading, on a port configured at 19200: the speed
// command at 9600, then both commands at 19200, each checked against its
// own reply length (not the speed command's), nine replies traced, and the
// request's pause at the end.
TEST_F(ReadTest, FirstReadAt19200RightAfterTheSpeedChange) {
    host.set_configured_rate(19200);
    controller.listen_at(9600);
    controller.follow_speed_command(true);
    traces.clear();
    link_state.trace_callback = &record_trace;
    std::vector<uint32_t> values;
    std::vector<uint8_t> expected;
    for (uint32_t index = 0; index < 50; ++index) {
        values.push_back(65535 - index * 1000);
        append_le(expected, 65535 - index * 1000, 2);
    }
    const std::string first = words_reply(std::vector<uint32_t>(values.begin(), values.begin() + 48));
    const std::string second = words_reply({values[48], values[49]});
    set_request(0, 100, 0, 2, 50, 100);
    set_link_limits(2000, 1, 5);
    answer_reads({first, second});
    EXPECT_EQ(read(), 1);
    expect_transcript(joined({{"get_config 19200", "set_config 600", "break", "set_config 9600", "sleep 10",
                               "write@9600 CR\r\n", "read CC\r\n", "write@9600 SP 1\r\n", "read OK\r\n",
                               "set_config 19200", "write@19200 CQ\r\n", "read CF\r\n"},
                              bracket("RDS DM00100 48\r\n", first, 19200),
                              bracket("RDS DM00148 2\r\n", second, 19200),
                              {"sleep 5"}}));
    EXPECT_THAT(reads, ElementsAre(HeardRead{"RDS DM00100 48\r\n", 289}, HeardRead{"RDS DM00148 2\r\n", 13}));
    EXPECT_EQ(buffer.contents(), expected);
    EXPECT_TRUE(status_untouched());
    ASSERT_EQ(traces.size(), 9u);
    for (const PacketTrace& trace : traces) {
        EXPECT_EQ(trace.operation, 0) << "traced as a read";
        EXPECT_EQ(trace.result, 0);
        EXPECT_EQ(trace.request, &request);
    }
    EXPECT_EQ(traces[4].reply_length, 289);
    EXPECT_EQ(traces[7].reply_length, 13);
}

}  // namespace
}  // namespace kv::test
