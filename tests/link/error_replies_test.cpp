// The controller's error replies to a command: whole cycles repeated up to
// the retry limit, digits that end the request at once, and chunks.
#include "tests/link/link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string ReadOne = "RD DM00100\r\n";
const std::string WriteOne = "WR DM00100 00001\r\n";

// One cycle whose command is refused: the idle run after the error reply is the receiver still
// polling before the close goes out. The close is accepted, so a further cycle can follow
// directly.
std::vector<std::string> refused_cycle(const std::string& command, const std::string& error) {
    return {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + command, "read " + error, "idle *",
            "write@9600 CQ\r\n", "read CF\r\n"};
}

TEST_F(LinkTest, ErrorReplyOnEveryCycleEndsAfterTheRetryLimit) {
    struct Case {
        Operation operation;
        std::string command;
        std::string error;
        uint8_t status;
        uint8_t result;
    };
    // The status depends on the digit and the kind of operation: E1 and E4 give 6 for a read, E0
    // gives 7, and a write or force gives 64 more, 70 and 71.
    const Case cases[] = {
        {Operation::Read, ReadOne, "E1\r\n", 6, ErrorReplyE1E4},
        {Operation::Read, ReadOne, "E4\r\n", 6, ErrorReplyE1E4},
        {Operation::Read, ReadOne, "E0\r\n", 7, ErrorReplyE0},
        {Operation::Write, WriteOne, "E1\r\n", 70, ErrorReplyE1E4},
        {Operation::Write, WriteOne, "E0\r\n", 71, ErrorReplyE0},
        {Operation::Force, "RS R00100\r\n", "E4\r\n", 70, ErrorReplyE1E4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command + row.error);
        // restart runs the teardown checks on the row before, then resets the link, so the link
        // has to be brought up again for each row.
        restart();
        bring_up_link();
        set_request(100, 2);
        // A retry limit of 2 means two cycles in all, not two repeats after the first. Both are
        // scripted, and a cycle that did not happen would show up as an unmet step in TearDown.
        controller.expect(row.command, row.error);
        controller.expect(row.command, row.error);
        EXPECT_EQ(request(row.operation, row.command, 7), 0);
        std::vector<std::string> expected = refused_cycle(row.command, row.error);
        const std::vector<std::string> second = refused_cycle(row.command, row.error);
        expected.insert(expected.end(), second.begin(), second.end());
        expect_transcript(expected);
        EXPECT_EQ(status.code, row.status);
        EXPECT_EQ(status.tag, Tag);
        std::vector<uint8_t> results;
        for (const TraceCopy& trace : traces) {
            results.push_back(trace.record.result);
        }
        // Three traces per cycle, for open, command and close. Only the command carries the error
        // result, and the second cycle repeats the pattern.
        EXPECT_THAT(results, ElementsAre(0, row.result, 0, 0, row.result, 0));
        EXPECT_THAT(accepted, IsEmpty());
        // The cycles end on an accepted close: the link is kept.
        EXPECT_EQ(link(), running(9600));
    }
}

TEST_F(LinkTest, CommandAcceptedOnTheRepeatedCycleIsHandedOverOnce) {
    bring_up_link();
    set_request(100, 2);
    // Only the first cycle is scripted. The second gets the fixture's standing reply, 00123, which
    // has the 7 bytes the read expects.
    controller.expect(ReadOne, "E1\r\n");
    EXPECT_EQ(read(ReadOne, 7), 1);
    std::vector<std::string> expected = refused_cycle(ReadOne, "E1\r\n");
    expected.insert(expected.end(), {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n",
                                     "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"});
    expect_transcript(expected);
    EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
    EXPECT_TRUE(status_untouched());
}

// Digits 2, 3 and 5: no close, no retry, but only once the receive's
// time-out has run out.
TEST_F(LinkTest, OtherErrorDigitsFailAtOnceWhenTheTimeOutHasRunOut) {
    struct Case {
        Operation operation;
        std::string command;
        std::string error;
        uint8_t status;
    };
    const Case cases[] = {
        {Operation::Read, ReadOne, "E2\r\n", 63},
        {Operation::Read, ReadOne, "E5\r\n", 63},
        {Operation::Write, WriteOne, "E2\r\n", 127},
        {Operation::Force, "ST R00100\r\n", "E3\r\n", 127},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.command + row.error);
        restart();
        bring_up_link();
        // The limit leaves room for three cycles, so the single command in the transcript shows
        // that these digits are not retried.
        set_request(100, 3);
        controller.expect(row.command, row.error);
        EXPECT_EQ(request(row.operation, row.command, 7), 0);
        expect_transcript(
            {"write@9600 CR\r\n", "read CC\r\n", "write@9600 " + row.command, "read " + row.error, "idle *"});
        EXPECT_EQ(status.code, row.status);
        // Open and command only: no close is sent after such a reply, yet the link still counts as
        // running afterwards.
        ASSERT_EQ(traces.size(), 2u);
        const PacketTrace& last = traces.back().record;
        EXPECT_EQ(last.result, ErrorReplyOther);
        // The error digit, its letter E, CR and LF make 4 bytes, short of the 7 a read waits for.
        EXPECT_EQ(last.reply_length, 4);
        // The reply took a few milliseconds; the receive lasted the time-out.
        EXPECT_GT(last.reply_time - last.sent_time, uint32_t{io_request.timeout_ms});
        EXPECT_EQ(link(), running(9600));
    }
}

TEST_F(LinkTest, EveryChunkHasItsOwnBracket) {
    bring_up_link();
    set_request(1000, 1);  // 289 bytes take 301 ms at 9600
    // The reply is chosen by command, because the chunks differ in length: 48 items are 48 * 5
    // digits, 47 blanks and CR LF, 289 bytes, and 2 items are 13.
    controller.on_read([](const std::string& command) {
        return Reply(command == "RDS DM00100 48\r\n" ? data_reply(48) : data_reply(2));
    });
    EXPECT_EQ(run(Operation::Read, {{"RDS DM00100 48\r\n", 289}, {"RDS DM00148 2\r\n", 13}}), 1);
    expect_transcript({"write@9600 CR\r\n", "read CC\r\n", "write@9600 RDS DM00100 48\r\n",
                       "read " + data_reply(48), "write@9600 CQ\r\n", "read CF\r\n", "write@9600 CR\r\n",
                       "read CC\r\n", "write@9600 RDS DM00148 2\r\n", "read " + data_reply(2),
                       "write@9600 CQ\r\n", "read CF\r\n"});
    // Each chunk's reply is handed over separately and in order; nothing joins them.
    EXPECT_THAT(accepted, ElementsAre(data_reply(48), data_reply(2)));
    EXPECT_TRUE(status_untouched());
}

TEST_F(LinkTest, AChunkEndingOnErrorRepliesEndsTheRequest) {
    bring_up_link();
    set_request(100, 1);
    controller.expect("RDS DM00100 48\r\n", "E1\r\n");
    // The second chunk is passed in but must not appear on the line: run stops at the first chunk
    // that does not succeed, and the transcript holds the first chunk's cycle alone.
    EXPECT_EQ(run(Operation::Read, {{"RDS DM00100 48\r\n", 289}, {"RDS DM00148 2\r\n", 13}}), 0);
    expect_transcript(refused_cycle("RDS DM00100 48\r\n", "E1\r\n"));
    EXPECT_EQ(status.code, 6);
    EXPECT_THAT(accepted, IsEmpty());
}

}  // namespace
}  // namespace kv::test
