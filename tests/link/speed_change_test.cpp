// The speed change: "SP n" at 9600, the switch to the configured rate, and
// the fall-back when nothing answers at 9600.
#include "tests/link/link_fixture.h"
#include "tests/support/host_calls.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string ReadOne = "RD DM00100\r\n";
const std::string WriteOne = "WR DM00100 00001\r\n";
const std::string ForceOne = "ST R00100\r\n";

const std::vector<std::string> SetUpAt19200 = set_up_at(19200);

// A read and a write with the reply the controller accepts each with.
struct AcceptedCommand {
    Operation operation;
    std::string command;
    std::string reply;
};
const AcceptedCommand read_and_write[] = {
    {Operation::Read, ReadOne, "00123\r\n"},
    {Operation::Write, WriteOne, "OK\r\n"},
};

// The first request after loading, at 19200: the speed command, then the
// operation's own bracket, checked against the operation's own reply.
TEST_F(LinkTest, FirstRequestAt19200ChangesSpeedThenRunsItsCommand) {
    for (const AcceptedCommand& row : read_and_write) {
        SCOPED_TRACE(row.command);
        restart();
        host.set_configured_rate(19200);
        // A controller that really changes its rate: it hears 19200 only
        // once it has accepted "SP 1".
        controller.listen_at(9600);
        controller.follow_speed_command(true);
        EXPECT_EQ(request(row.operation, row.command, 7), 1);
        expect_transcript(joined(
            SetUpAt19200,
            {"write@9600 CR\r\n", "read CC\r\n", "write@9600 SP 1\r\n", "read OK\r\n", "set_config 19200",
             "write@19200 CQ\r\n", "read CF\r\n", "write@19200 CR\r\n", "read CC\r\n",
             "write@19200 " + row.command, "read " + row.reply, "write@19200 CQ\r\n", "read CF\r\n"}));
        EXPECT_EQ(traces.size(), 6u);
        EXPECT_THAT(controller.lost(), IsEmpty());
        EXPECT_TRUE(status_untouched());
        EXPECT_EQ(link(), running(19200));
        if (row.operation == Operation::Read) {
            // Handed over once: the speed command's "OK" is not the read's reply.
            EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
            EXPECT_EQ(link_state.expected_reply_length, 7);
        }
    }
}

// No answer to the speed command: the driver goes to the configured rate
// and the read's command is then checked against the read's reply length.
TEST_F(LinkTest, ReadAfterTheFallBackFromTheSpeedStep) {
    host.set_configured_rate(19200);
    controller.expect("SP 1\r\n", Reply::silence());
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript(joined(
        SetUpAt19200, {"write@9600 CR\r\n", "read CC\r\n", "write@9600 SP 1\r\n", "idle 101",
                       "set_config 19200", "write@19200 CR\r\n", "read CC\r\n", "write@19200 RD DM00100\r\n",
                       "read 00123\r\n", "write@19200 CQ\r\n", "read CF\r\n"}));
    EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
    EXPECT_EQ(link(), running(19200));
    EXPECT_TRUE(status_untouched());
}

// The controller already runs at 38400 and hears nothing at 9600: read and
// write go to 38400 without counting the attempt (retry limit 1 would
// otherwise end the request).
TEST_F(LinkTest, SilenceAt9600MovesReadAndWriteToTheConfiguredRate) {
    for (const AcceptedCommand& row : read_and_write) {
        SCOPED_TRACE(row.command);
        restart();
        set_request(100, 1);
        host.set_configured_rate(38400);
        controller.listen_at(38400);
        EXPECT_EQ(request(row.operation, row.command, 7), 1);
        expect_transcript({"get_config 38400", "set_config 600", "break", "set_config 9600", "sleep 10",
                           "write@9600 CR\r\n", "idle 101", "set_config 38400", "write@38400 CR\r\n",
                           "read CC\r\n", "write@38400 " + row.command, "read " + row.reply,
                           "write@38400 CQ\r\n", "read CF\r\n"});
        ASSERT_EQ(traces.size(), 4u);
        EXPECT_EQ(traces[0].record.result, TimedOut);
        EXPECT_TRUE(status_untouched());
        EXPECT_EQ(link(), running(38400));
    }
}

// Not counted means the attempts at the configured rate start from zero:
// with a limit of 2, one more silence there is still retried.
TEST_F(LinkTest, SilenceAt9600LeavesTheRetriesForTheConfiguredRate) {
    set_request(100, 2);
    host.set_configured_rate(38400);
    controller.listen_at(38400);
    controller.expect("CR\r\n", Reply::silence());  // the first text heard at 38400
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript({"get_config 38400", "set_config 600", "break", "set_config 9600", "sleep 10",
                       "write@9600 CR\r\n", "idle 101", "set_config 38400", "write@38400 CR\r\n", "idle 101",
                       "write@38400 CR\r\n", "read CC\r\n", "write@38400 RD DM00100\r\n", "read 00123\r\n",
                       "write@38400 CQ\r\n", "read CF\r\n"});
    EXPECT_THAT(controller.lost(), ElementsAre("CR\r\n"));
    EXPECT_TRUE(status_untouched());
}

// A force counts the same silence as an ordinary failed attempt, ends on
// the time-out and keeps the link, so its next request tries 9600 again.
TEST_F(LinkTest, ForceCountsTheSilenceAt9600) {
    set_request(100, 2);
    host.set_configured_rate(38400);
    controller.listen_at(38400);
    EXPECT_EQ(force(ForceOne), 0);
    expect_transcript({"get_config 38400", "set_config 600", "break", "set_config 9600", "sleep 10",
                       "write@9600 CR\r\n", "idle 101", "write@9600 CR\r\n", "idle 101"});
    EXPECT_EQ(status.code, 3 + 64);
    EXPECT_EQ(status.tag, Tag);
    EXPECT_EQ(link(), speed_change_due(38400));

    host.clear_log();
    EXPECT_EQ(force(ForceOne), 0);
    expect_transcript({"write@9600 CR\r\n", "idle 101", "write@9600 CR\r\n", "idle 101"});
}

// An error reply to the speed command is a refused command like any other:
// the bracket is closed and the cycle, speed command included, repeated.
// The finished speed change gives the operation's command fresh counts, so
// its own refusal is repeated too.
TEST_F(LinkTest, RefusedSpeedCommandIsRepeatedInANewCycle) {
    set_request(100, 2);
    host.set_configured_rate(57600);
    controller.expect("SP 3\r\n", "E1\r\n");
    controller.expect(ReadOne, "E1\r\n");
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript({"get_config 57600",
                       "set_config 600",
                       "break",
                       "set_config 9600",
                       "sleep 10",
                       "write@9600 CR\r\n",
                       "read CC\r\n",
                       "write@9600 SP 3\r\n",
                       "read E1\r\n",
                       "idle *",
                       "write@9600 CQ\r\n",
                       "read CF\r\n",
                       "write@9600 CR\r\n",
                       "read CC\r\n",
                       "write@9600 SP 3\r\n",
                       "read OK\r\n",
                       "set_config 57600",
                       "write@57600 CQ\r\n",
                       "read CF\r\n",
                       "write@57600 CR\r\n",
                       "read CC\r\n",
                       "write@57600 RD DM00100\r\n",
                       "read E1\r\n",
                       "idle *",
                       "write@57600 CQ\r\n",
                       "read CF\r\n",
                       "write@57600 CR\r\n",
                       "read CC\r\n",
                       "write@57600 RD DM00100\r\n",
                       "read 00123\r\n",
                       "write@57600 CQ\r\n",
                       "read CF\r\n"});
    EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
    EXPECT_EQ(link(), running(57600));
}

}  // namespace
}  // namespace kv::test
