// Failed host port calls: PortFailed at once, no pause, and the link state
// each failure leaves for the next request.
#include "tests/link/link_fixture.h"
#include "tests/support/host_calls.h"

namespace kv::test {
namespace {

const std::string ReadOne = "RD DM00100\r\n";

struct OperationCase {
    Operation operation;
    std::string command;
    // The read reports a failed port call as 16, while write and force report 80, which is the
    // same code raised by 64.
    uint8_t port_failed;
};
const OperationCase operations[] = {
    {Operation::Read, ReadOne, 16},
    {Operation::Write, "WR DM00100 00001\r\n", 80},
    {Operation::Force, "ST R00100\r\n", 80},
};

const std::vector<std::string> FullSetUp = set_up_at(9600);

TEST_F(LinkTest, FailedSetUpCallsAndWhatTheNextRequestRepeats) {
    struct Case {
        const char* name;
        bool get_config_fails;
        uint32_t set_config_fails;  // nth call, 0: none
        std::vector<std::string> transcript;
        // The snapshot holds, in this order, the pending speed change, whether the break has gone
        // out, and the configured rate. A middle value of 0 makes the next request send the break
        // again; 1 makes it skip the sequence.
        LinkSnapshot link;
        std::vector<std::string> next_request_starts;
    };
    // A request resumes from what the failed one had already settled. With no configuration read,
    // nothing is known and set-up starts over. Once the rate 9600 has been recorded, get_config is
    // not called again, so the second row's next request begins at set_config 600.
    const Case cases[] = {
        {"get_config", true, 0, {"get_config failed 1"}, Unconfigured, FullSetUp},
        {"first set_config",
         false,
         1,
         {"get_config 9600", "set_config 600 failed 1"},
         {0, 0, 9600},
         {"set_config 600", "break", "set_config 9600", "sleep 10", "write@9600 CR\r\n"}},
        // The break is out: the next request goes straight on, at whatever
        // rate the port was left.
        {"second set_config",
         false,
         2,
         {"get_config 9600", "set_config 600", "break", "set_config 9600 failed 1"},
         {0, 1, 9600},
         {"write@600 CR\r\n"}},
    };
    for (const OperationCase& op : operations) {
        for (const Case& row : cases) {
            SCOPED_TRACE(::testing::Message() << row.name << ", " << op.command);
            restart();
            // The pause of 5 ms is asked for on purpose: it would show up as "sleep 5" at the end
            // of the transcript if a failed port call did not skip it.
            set_request(100, 1, 5);
            if (row.get_config_fails) {
                host.fail_get_config(1);
            }
            if (row.set_config_fails != 0) {
                host.fail_set_config(row.set_config_fails);
            }
            EXPECT_EQ(request(op.operation, op.command, 7), 0);
            EXPECT_EQ(host.transcript(), row.transcript);  // no pause either
            EXPECT_EQ(status.code, op.port_failed);
            EXPECT_EQ(status.tag, Tag);
            EXPECT_EQ(link(), row.link);
            EXPECT_TRUE(traces.empty());

            // Emptying the log here leaves just the second request's calls in the next transcript.
            // The injected failure hits one numbered call, so the repeated call goes through this
            // time.
            host.clear_log();
            request(op.operation, op.command, 7);
            const std::vector<std::string> next = host.transcript();
            // This has to be a fatal check, because the range built below would run past the end
            // of a shorter transcript.
            ASSERT_GE(next.size(), row.next_request_starts.size());
            EXPECT_EQ(std::vector<std::string>(next.begin(), next.begin() + row.next_request_starts.size()),
                      row.next_request_starts);
        }
    }
}

TEST_F(LinkTest, FailedWriteFlushesTwiceAndEndsTheRequest) {
    for (const OperationCase& op : operations) {
        const std::string step_texts[] = {"CR\r\n", op.command, "CQ\r\n"};
        // Both arrays are indexed by the step whose write fails: write 2 is the command, so index
        // 1 gives its text and send_buffer.
        const char* const step_buffers[] = {link_state.open_text, link_state.send_buffer,
                                            link_state.close_text};
        for (uint32_t failing = 1; failing <= 3; ++failing) {
            SCOPED_TRACE(::testing::Message() << op.command << ", write " << failing);
            restart();
            bring_up_link();
            // The limit of 3 leaves room for more attempts and the pause is not 0, yet the
            // transcript must end with the two flushes: a failed write is neither retried nor
            // followed by a pause.
            set_request(100, 3, 5);
            // The write fails with error 9 after 2 bytes; the 9 returns in the transcript and the
            // 2 in the trace's sent_length.
            host.fail_write(failing, 9, 2);
            EXPECT_EQ(request(op.operation, op.command, 7), 0);
            const std::vector<std::string> transcript = host.transcript();
            ASSERT_GE(transcript.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(transcript.end() - 3, transcript.end()),
                      (std::vector<std::string>{"write@9600 " + step_texts[failing - 1] + " failed 9",
                                                "flush 1", "flush 0"}));
            EXPECT_EQ(status.code, op.port_failed);
            // A completed step leaves one trace, so a failure at write 3 finds two, for the open
            // and the command.
            EXPECT_EQ(traces.size(), failing - 1) << "no trace call for the failed step";
            EXPECT_EQ(link_state.trace.sent_text, step_buffers[failing - 1]);
            EXPECT_EQ(link_state.trace.sent_length, 2);
            // A failed write leaves the link as set up, unlike a time-out of a read or write
            // request, which forgets it.
            EXPECT_EQ(link(), running(9600));
        }
    }
}

TEST_F(LinkTest, FailedSwitchToTheConfiguredRateKeepsTheSpeedChangeDue) {
    struct Case {
        const char* name;
        uint32_t configured;
        bool controller_at_configured_rate;
        std::vector<std::string> transcript_end;
    };
    // Two ways lead to the switch. Either the controller answers the speed command at 9600 with
    // OK, or it stays silent there because it already listens at the configured rate; the silence
    // lasts 101 ms, one past the time-out of 100.
    const Case cases[] = {
        {"after the speed command", 19200, false, {"read OK\r\n", "set_config 19200 failed 1"}},
        {"after the silence at 9600", 38400, true, {"idle 101", "set_config 38400 failed 1"}},
    };
    for (const OperationCase& op : {operations[0], operations[1]}) {
        for (const Case& row : cases) {
            SCOPED_TRACE(::testing::Message() << row.name << ", " << op.command);
            restart();
            set_request(100, 1, 5);
            host.set_configured_rate(row.configured);
            if (row.controller_at_configured_rate) {
                controller.listen_at(row.configured);
            }
            // Calls 1 and 2 are the break sequence's 600 and 9600, so the third is the switch to
            // the configured rate.
            host.fail_set_config(3);
            EXPECT_EQ(request(op.operation, op.command, 7), 0);
            const std::vector<std::string> transcript = host.transcript();
            ASSERT_GE(transcript.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(transcript.end() - 2, transcript.end()), row.transcript_end);
            EXPECT_EQ(status.code, op.port_failed);
            // The change must stay pending: if it were marked done, the next request would take
            // the port to be at the configured rate while it is still at 9600.
            EXPECT_EQ(link(), speed_change_due(row.configured));
        }
    }
}

}  // namespace
}  // namespace kv::test
