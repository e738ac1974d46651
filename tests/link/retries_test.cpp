// Failed attempts: retries per step, the retry limit (0 acting as 1), the
// link forgotten after a time-out, a close notice during a request, and the
// request's pause.
#include "tests/link/link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;

const std::string ReadOne = "RD DM00100\r\n";

const std::vector<std::string> GoodBracket = {"write@9600 CR\r\n",         "read CC\r\n",
                                              "write@9600 RD DM00100\r\n", "read 00123\r\n",
                                              "write@9600 CQ\r\n",         "read CF\r\n"};

TEST_F(LinkTest, OpenStepTimesOutOnceThenTheRequestSucceeds) {
    bring_up_link();
    set_request(100, 3);
    // The silence is used up by the first CR; the second gets the controller's usual CC.
    controller.expect("CR\r\n", Reply::silence());
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript({"write@9600 CR\r\n", "idle 101", "write@9600 CR\r\n", "read CC\r\n",
                       "write@9600 RD DM00100\r\n", "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"});
    // A failed attempt is traced like a good one: two for the open step, one for the command and
    // one for the close.
    EXPECT_EQ(traces.size(), 4u);
    EXPECT_TRUE(status_untouched());
    EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
}

TEST_F(LinkTest, FailedAttemptsAreRetriedOnTheSameStep) {
    struct Case {
        const char* name;
        // Pairs of a sent text and the reply to it. An entry serves one attempt, so a text that
        // should fail twice is listed twice, and an empty reply stands for silence.
        std::vector<std::pair<std::string, std::string>> script;
        int32_t result;
        uint8_t status;  // when result is 0
        std::vector<std::string> transcript;
    };
    // A retry repeats the failed step's text and nothing before it: after a bad data reply no
    // second CR goes out, and after a failed close the command is not run again. The "idle *"
    // after a bad frame or an error reply is the rest of the receive's time-out, which has to pass
    // before the next write.
    const Case cases[] = {
        {"bad frame on open",
         {{"CR\r\n", "CX\r\n"}},
         1,
         0,
         {"write@9600 CR\r\n", "read CX\r\n", "idle *", "write@9600 CR\r\n", "read CC\r\n",
          "write@9600 RD DM00100\r\n", "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"}},
        {"error reply to the open text",
         {{"CR\r\n", "E1\r\n"}},
         1,
         0,
         {"write@9600 CR\r\n", "read E1\r\n", "idle *", "write@9600 CR\r\n", "read CC\r\n",
          "write@9600 RD DM00100\r\n", "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"}},
        {"bad data reply: the command alone is sent again",
         {{ReadOne, "0012\r\n"}},
         1,
         0,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 0012\r\n", "idle *",
          "write@9600 RD DM00100\r\n", "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"}},
        {"time-out on close: the close alone is sent again",
         {{"CQ\r\n", ""}},
         1,
         0,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 00123\r\n",
          "write@9600 CQ\r\n", "idle 101", "write@9600 CQ\r\n", "read CF\r\n"}},
        {"error reply to the close text",
         {{"CQ\r\n", "E0\r\n"}},
         1,
         0,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 00123\r\n",
          "write@9600 CQ\r\n", "read E0\r\n", "idle *", "write@9600 CQ\r\n", "read CF\r\n"}},
        {"bad frames until the limit",
         {{"CR\r\n", "CX\r\n"}, {"CR\r\n", "CQ\r\n"}},
         0,
         BadFrame,
         {"write@9600 CR\r\n", "read CX\r\n", "idle *", "write@9600 CR\r\n", "read CQ\r\n", "idle *"}},
        {"other error digit on open fails at once",
         {{"CR\r\n", "E2\r\n"}},
         0,
         ErrorReplyOther,
         {"write@9600 CR\r\n", "read E2\r\n", "idle *"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        restart();
        bring_up_link();
        // The limit counts attempts, not repeats: 2 allows the first try and one more, so two bad
        // frames in a row end the request. An E2 reply to the open text ends it after one, with an
        // attempt still left.
        set_request(100, 2);
        for (const auto& [sent, reply] : row.script) {
            controller.expect(sent, Reply(reply));
        }
        EXPECT_EQ(read(ReadOne, 7), row.result);
        expect_transcript(row.transcript);
        // The status is written on failure; a request that succeeds after a retry leaves no sign
        // of the failed attempt there.
        if (row.result == 1) {
            EXPECT_TRUE(status_untouched());
            // The data is handed over once, also in the rows where the close has to be sent twice.
            EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
        } else {
            EXPECT_EQ(status.code, row.status);
            // Not a time-out: the link stays.
            EXPECT_EQ(link(), running(9600));
        }
    }
}

TEST_F(LinkTest, RetryLimitZeroActsAsOne) {
    struct Case {
        const char* name;
        std::pair<std::string, std::string> script;
        uint8_t status;
        std::vector<std::string> transcript;
    };
    // In the last row the controller refuses the command. That ends the cycle and not just the
    // attempt, so the bracket is closed with CQ before the request gives up. The other two fail on
    // the open step, where no close follows.
    const Case cases[] = {
        {"time-out", {"CR\r\n", ""}, TimedOut, {"write@9600 CR\r\n", "idle 101"}},
        {"bad frame", {"CR\r\n", "CX\r\n"}, BadFrame, {"write@9600 CR\r\n", "read CX\r\n", "idle *"}},
        {"error reply cycles",
         {ReadOne, "E1\r\n"},
         ErrorReplyE1E4,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read E1\r\n", "idle *",
          "write@9600 CQ\r\n", "read CF\r\n"}},
    };
    for (const Case& row : cases) {
        // Both limits must give the same transcript: with 0 the text is still sent once, and the
        // request neither fails before its first write nor runs on without end.
        for (const uint8_t limit : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << row.name << ", limit " << int(limit));
            restart();
            bring_up_link();
            set_request(100, limit);
            controller.expect(row.script.first, Reply(row.script.second));
            EXPECT_EQ(read(ReadOne, 7), 0);
            expect_transcript(row.transcript);
            EXPECT_EQ(status.code, row.status);
        }
    }
}

TEST_F(LinkTest, TimeOutFailureForgetsTheLinkForReadAndWriteNotForce) {
    struct Case {
        Operation operation;
        std::string command;
        uint8_t status;
        bool forgets;
    };
    // A time-out is 3 for the read and 67, again 64 higher, for write and force. Force reports it
    // like a write but leaves the link standing, so a change to the write path must not be carried
    // over to it unchecked.
    const Case cases[] = {
        {Operation::Read, ReadOne, 3, true},
        {Operation::Write, "WR DM00100 00001\r\n", 67, true},
        {Operation::Force, "ST R00100\r\n", 67, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command);
        restart();
        bring_up_link();
        set_request(100, 1);
        // The command gets no answer.
        controller.expect(row.command, Reply::silence());
        EXPECT_EQ(request(row.operation, row.command, 7), 0);
        EXPECT_EQ(status.code, row.status);
        EXPECT_EQ(status.tag, Tag);
        EXPECT_EQ(link(), row.forgets ? Unconfigured : running(9600));

        host.clear_log();
        EXPECT_EQ(request(row.operation, row.command, 7), 1);
        const std::vector<std::string> transcript = host.transcript();
        ASSERT_FALSE(transcript.empty());
        // A forgotten link is set up from the beginning, get_config and break included, before the
        // first CR. A kept link goes straight to the CR at the old rate.
        if (row.forgets) {
            EXPECT_THAT(std::vector<std::string>(transcript.begin(), transcript.begin() + 6),
                        ElementsAre("get_config 9600", "set_config 600", "break", "set_config 9600",
                                    "sleep 10", "write@9600 CR\r\n"));
        } else {
            EXPECT_EQ(transcript.front(), "write@9600 CR\r\n");
        }
    }
}

// A close notice arriving during the command's receive: that receive ends,
// every further attempt sends its text and times out at once, and the
// request fails on the time-out.
TEST_F(LinkTest, CloseNoticeDuringARequestEndsItOnTheTimeOut) {
    bring_up_link();
    // The limit shows in the transcript: the command is written three times, although the last two
    // attempts do not poll for an answer.
    set_request(100, 3);
    // The reply to the open text takes polls 1 to 4, so poll 5 reads the first digit and poll 6
    // the next.
    host.close_at_poll(6);  // the second byte of the data reply
    EXPECT_EQ(read(ReadOne, 7), 0);
    expect_transcript({"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 0",
                       "close_notice", "read 0", "write@9600 RD DM00100\r\n", "write@9600 RD DM00100\r\n"});
    EXPECT_EQ(status.code, TimedOut);
    ASSERT_EQ(traces.size(), 4u);
    // Trace 0 belongs to the open step, which completed before the notice; the three after it are
    // the attempts at the command.
    for (size_t attempt = 1; attempt < traces.size(); ++attempt) {
        EXPECT_EQ(traces[attempt].record.result, TimedOut);
    }
    // The close notice counts as a time-out here too, so a later read has to set the link up
    // again.
    EXPECT_EQ(link(), Unconfigured);
}

TEST_F(LinkTest, PauseAfterEveryRequestWhoseTransactionRan) {
    struct Case {
        const char* name;
        uint8_t post_delay_ms;
        std::pair<std::string, std::string> script;
        int32_t result;
    };
    // The delays differ from row to row, so a pause left over from another request could not pass
    // for the right one.
    const Case cases[] = {
        {"success", 5, {"", "CC\r\n"}, 1},
        {"error reply", 7, {ReadOne, "E2\r\n"}, 0},
        {"time-out", 9, {ReadOne, ""}, 0},
        {"no pause", 0, {"", "CC\r\n"}, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        restart();
        // The link has to be up beforehand: set-up has a "sleep 10" of its own, which the search
        // below would take for a misplaced pause.
        bring_up_link();
        set_request(100, 1, row.post_delay_ms);
        controller.expect(row.script.first, Reply(row.script.second));
        EXPECT_EQ(read(ReadOne, 7), row.result);
        const std::vector<std::string> transcript = host.transcript();
        ASSERT_FALSE(transcript.empty());
        if (row.post_delay_ms != 0) {
            EXPECT_EQ(transcript.back(), "sleep " + std::to_string(row.post_delay_ms));
        }
        // The pause may stand in the last line and nowhere else, and with a delay of 0 it may not
        // appear at all. The last line is told apart by its address, since another line could have
        // the same text.
        for (const std::string& line : transcript) {
            if (row.post_delay_ms == 0 || &line != &transcript.back()) {
                // Searching backwards from position 0 can match at the very start only, so this
                // tests for a prefix.
                EXPECT_NE(line.rfind("sleep", 0), 0u) << line;
            }
        }
    }
}

}  // namespace
}  // namespace kv::test
