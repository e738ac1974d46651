// A write of three commands whose second command fails: the first stays
// written, the third is never sent, the status is the failed cycle's.
#include "tests/operations_write/write_fixture.h"

namespace kv::test {
namespace {

const std::string First = "WRS DM00100 8 00001 00002 00003 00004 00005 00006 00007 00008";
// Starts eight words after the first command. The third would start at DM00116 with the last four
// of the twenty words.
const std::string Second = "WRS DM00108 8 00009 00010 00011 00012 00013 00014 00015 00016";

// A reply to the second command, with the host calls from there to the end of the request, the
// status and whether the link state is cleared.
struct SecondCommandFailure {
    const char* name;
    Reply reply;
    std::vector<std::string> second_bracket;
    uint8_t status;
    bool link_forgotten;
};

TEST_F(WriteTest, SecondOfThreeCommandsFails) {
    // Only E1 and E0 are followed by the closing CQ; after E2, silence or a malformed reply the
    // bracket is left open. The request's pause runs in each case. Only silence makes the driver
    // forget the link.
    const SecondCommandFailure failures[] = {
        {"error reply 1",
         Reply("E1\r\n"),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + Second + "\r\n", "read E1\r\n", "idle *",
          "write@9600 CQ\r\n", "read CF\r\n", "sleep 3"},
         70,
         false},
        {"error reply 0",
         Reply("E0\r\n"),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + Second + "\r\n", "read E0\r\n", "idle *",
          "write@9600 CQ\r\n", "read CF\r\n", "sleep 3"},
         71,
         false},
        {"error reply 2",
         Reply("E2\r\n"),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + Second + "\r\n", "read E2\r\n", "idle *",
          "sleep 3"},
         127,
         false},
        {"no reply",
         Reply::silence(),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + Second + "\r\n", "idle *", "sleep 3"},
         67,
         true},
        {"malformed reply",
         Reply("OX\r\n"),
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + Second + "\r\n", "read OX\r\n", "idle *",
          "sleep 3"},
         66,
         false},
    };
    for (const SecondCommandFailure& failure : failures) {
        SCOPED_TRACE(failure.name);
        SetUp();
        // Drops the steps scripted for the previous row, so it must come before this row's expect.
        controller.reset();
        link_up();
        set_request(0, 100, 2, 20, words(numbered_words(1, 20)));
        request.post_delay_ms = 3;
        // Only the second command is scripted; the first still gets its OK, as the transcript
        // shows.
        controller.expect(Second + "\r\n", failure.reply);

        EXPECT_EQ(write(), 0);

        // The list ends with the failed bracket, so a third command would break the match.
        expect_transcript(bracket(First) + failure.second_bracket);
        EXPECT_EQ(status.code, failure.status);
        EXPECT_EQ(status.tag, Tag);
        EXPECT_EQ(link_state.link_set_up, failure.link_forgotten ? 0 : 1);
        EXPECT_EQ(link_state.saved_baud_rate, failure.link_forgotten ? 0u : 9600u);
        // SetUp does not restore the marker, and without this a status left by one row could pass
        // for the next one's.
        status = StatusMarker;
    }
}

// Unlike a bad reply, a failed port call ends the request without the closing CQ and without the 3
// ms pause.
TEST_F(WriteTest, PortFailureOnTheSecondCommandEndsAtOnce) {
    link_up();
    set_request(0, 100, 2, 20, words(numbered_words(1, 20)));
    request.post_delay_ms = 3;
    host.fail_write(5);  // the first bracket's three texts, the open, then the command

    EXPECT_EQ(write(), 0);

    expect_transcript(bracket(First) + std::vector<std::string>{"write@9600 CR\r\n", "read CC\r\n",
                                                                "write@9600 " + Second + "\r\n failed 1",
                                                                "flush 1", "flush 0"});
    EXPECT_EQ(status.code, 80);
    EXPECT_EQ(status.tag, Tag);
    // Three from the first bracket and one from the CR that opened the second.
    EXPECT_EQ(traces.size(), 4u) << "no trace for the failed send";
}

// The link is not up, so the write starts with the set-up, whose first host call fails. No other
// call may follow.
TEST_F(WriteTest, PortFailureInTheLinkSetUp) {
    set_request(0, 100, 2, 1, words({1}));
    host.fail_get_config(1);
    EXPECT_EQ(write(), 0);
    expect_transcript({"get_config failed 1"});
    EXPECT_EQ(status.code, 80);
    EXPECT_EQ(status.tag, Tag);
}

}  // namespace
}  // namespace kv::test
