// The operation's check of a complete reply to its command: a refused reply
// is a bad frame of the command step, traced as such and retried at once,
// and it never reaches the operation; the speed command's reply is the
// link's own and is not shown to the check.
#include "tests/link/link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string ReadOne = "RD DM00100\r\n";

TEST_F(LinkTest, ARefusedReplyIsTracedAsABadFrameAndTheCommandSentAgainAtOnce) {
    bring_up_link();
    set_request(100, 2);
    refused = {"0012A\r\n"};
    controller.expect(ReadOne, "0012A\r\n");
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript({"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 0012A\r\n",
                       "write@9600 RD DM00100\r\n", "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"});
    EXPECT_THAT(checked, ElementsAre("0012A\r\n", "00123\r\n"));
    EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
    ASSERT_EQ(traces.size(), 4u);
    EXPECT_EQ(traces[1].record.result, BadFrame);
    EXPECT_EQ(traces[1].reply, "0012A\r\n");
    EXPECT_EQ(traces[2].record.result, Complete);
    EXPECT_TRUE(status_untouched());
}

// The limit counts refused replies like any bad frame; the chunk ends on
// the command step (no close), and the link is kept: nothing timed out.
TEST_F(LinkTest, RefusedRepliesUpToTheLimitFailTheChunkWithABadFrame) {
    bring_up_link();
    set_request(100, 2, 5);
    refused = {"00123\r\n"};
    EXPECT_EQ(read(ReadOne, 7), 0);
    expect_transcript({"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 00123\r\n",
                       "write@9600 RD DM00100\r\n", "read 00123\r\n", "sleep 5"});
    EXPECT_THAT(accepted, IsEmpty());
    EXPECT_EQ(status.code, BadFrame);
    EXPECT_EQ(status.tag, Tag);
    EXPECT_EQ(link(), running(9600));
}

// The check refuses everything, and still the speed change goes through: it
// sees only the replies to the operation's own command.
TEST_F(LinkTest, TheSpeedCommandsReplyIsNotShownToTheCheck) {
    host.set_configured_rate(19200);
    controller.listen_at(9600);
    controller.follow_speed_command(true);
    set_request(100, 1);
    refused = {"OK\r\n", "00123\r\n"};
    EXPECT_EQ(read(ReadOne, 7), 0);
    EXPECT_EQ(status.code, BadFrame);
    EXPECT_EQ(link(), running(19200));
    EXPECT_THAT(checked, ElementsAre("00123\r\n"));
}

}  // namespace
}  // namespace kv::test
