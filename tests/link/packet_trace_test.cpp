// The packet trace around every step: which text, how much of it went out,
// when, and what came back.
#include <cstring>

#include "tests/link/link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;

const std::string ReadOne = "RD DM00100\r\n";

// Picks out the writes in order, so that entry n belongs to trace n: each step makes one write and
// one trace call.
std::vector<LogEntry> writes_in(const std::vector<LogEntry>& log) {
    std::vector<LogEntry> writes;
    for (const LogEntry& entry : log) {
        if (entry.call == Call::Write) {
            writes.push_back(entry);
        }
    }
    return writes;
}

TEST_F(LinkTest, TraceOfEveryStepOfASpeedChangeAndARead) {
    // No bring_up_link here: the speed change stays due, so the read itself first runs a whole
    // cycle with SP and then its own. That makes the six steps listed below.
    host.set_configured_rate(19200);
    EXPECT_EQ(read(ReadOne, 7), 1);
    struct Expected {
        const char* text;
        uint16_t sent_length;
        std::string reply;
    };
    const Expected expected[] = {
        {link_state.open_text, 4, "CC\r\n"},       {link_state.speed_text, 6, "OK\r\n"},
        {link_state.close_text, 4, "CF\r\n"},      {link_state.open_text, 4, "CC\r\n"},
        {link_state.send_buffer, 12, "00123\r\n"}, {link_state.close_text, 4, "CF\r\n"},
    };
    const std::vector<LogEntry> writes = writes_in(host.log());
    ASSERT_EQ(traces.size(), 6u);
    ASSERT_EQ(writes.size(), 6u);
    for (size_t step = 0; step < traces.size(); ++step) {
        SCOPED_TRACE(step);
        const PacketTrace& trace = traces[step].record;
        EXPECT_EQ(trace.port, Port);
        EXPECT_EQ(trace.request, &io_request);
        EXPECT_EQ(trace.operation, 0);
        EXPECT_EQ(trace.result, Complete);
        // Both sides are char pointers, so this compares addresses: the trace must point to the
        // engine's own buffer, not to an equal text elsewhere.
        EXPECT_EQ(trace.sent_text, expected[step].text);
        EXPECT_EQ(trace.sent_length, expected[step].sent_length);
        // All replies land in the same buffer, which by now holds the last one. The text of each
        // step is therefore checked on the copy taken at the trace call.
        EXPECT_EQ(trace.reply_text, link_state.receive_buffer);
        EXPECT_EQ(trace.reply_length, expected[step].reply.size());
        EXPECT_EQ(traces[step].reply, expected[step].reply);
        // Taken just before the write, and just after the receive.
        EXPECT_EQ(trace.sent_time, static_cast<uint32_t>(writes[step].time_us / 1000));
        EXPECT_EQ(trace.reply_time, traces[step].host_ms);
        EXPECT_EQ(trace.read_error, 0);
    }
    EXPECT_EQ(std::string(link_state.speed_text, 6), "SP 1\r\n");
}

TEST_F(LinkTest, TraceNamesTheOperation) {
    bring_up_link();
    const std::pair<Operation, std::string> cases[] = {{Operation::Read, ReadOne},
                                                       {Operation::Write, "WR DM00100 00001\r\n"},
                                                       {Operation::Force, "RS R00100\r\n"}};
    for (const auto& [operation, command] : cases) {
        traces.clear();
        EXPECT_EQ(request(operation, command, 7), 1);
        ASSERT_EQ(traces.size(), 3u);
        for (const TraceCopy& trace : traces) {
            EXPECT_EQ(trace.record.operation, static_cast<uint8_t>(operation));
        }
        // Of the three traces the middle one is the command, between open and close.
        EXPECT_EQ(traces[1].record.sent_length, command.size());
    }
}

// The receiver leaves the byte count alone on a time-out, so the trace shows
// the request's previous reply count, or 0 before the request's first reply.
TEST_F(LinkTest, ReplyLengthAfterATimeOutRepeatsThePreviousReply) {
    bring_up_link();
    set_request(100, 1);
    controller.expect(ReadOne, Reply::silence());
    EXPECT_EQ(read(ReadOne, 7), 0);
    // The time-out ends the request without a close, so only open and command are traced.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1].record.result, TimedOut);
    // These 4 bytes are the "CC\r\n" that answered the open, not anything the command received.
    EXPECT_EQ(traces[1].record.reply_length, 4);

    // A new request starts from 0, whatever the last trace showed.
    bring_up_link();
    controller.expect("CR\r\n", Reply::silence());
    EXPECT_EQ(read(ReadOne, 7), 0);
    // Without an answer to the open, the command is not sent at all.
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].record.result, TimedOut);
    EXPECT_EQ(traces[0].record.reply_length, 0);
}

TEST_F(LinkTest, ReadErrorStaysInTheTraceUntilAnotherOne) {
    bring_up_link();
    // The failure hits an early poll of the first request, during the reply to its open. All six
    // traces of both reads therefore show it, with 0x1FF appearing as 0xFF in the record.
    host.fail_read(2, 0x1FF);
    EXPECT_EQ(read(ReadOne, 7), 1);
    EXPECT_EQ(read(ReadOne, 7), 1);
    ASSERT_EQ(traces.size(), 6u);
    for (const TraceCopy& trace : traces) {
        EXPECT_EQ(trace.record.read_error, 0xFF);
    }
    // The poll number counts on across requests, so one more than the polls so far is the first
    // poll of the next read.
    host.fail_read(static_cast<uint32_t>(host.poll_count()) + 1, 3);
    EXPECT_EQ(read(ReadOne, 7), 1);
    EXPECT_EQ(traces.back().record.read_error, 3);
}

TEST_F(LinkTest, SentLengthIsTheCountTheHostReports) {
    bring_up_link();
    // Only the reported count of the second write changes: the controller still answers the full
    // command and the read succeeds. The trace takes over the 3, and the close after it is back to
    // 4.
    host.report_written(2, 3);
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript({"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n written 3",
                       "read 00123\r\n", "write@9600 CQ\r\n", "read CF\r\n"});
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[1].record.sent_length, 3);
    EXPECT_EQ(traces[2].record.sent_length, 4);
}

TEST_F(LinkTest, CommandLongerThanTheSendBufferIsCutAtItsEnd) {
    bring_up_link();
    // The buffer is filled to its last byte, with no CR LF, so the text that reaches the
    // controller shows exactly where sending stopped.
    std::memset(link_state.send_buffer, 'A', SendBufferSize);
    // run would copy a command into the buffer, so this test calls run_transaction itself and has
    // to set the receiver mode that run normally sets.
    link_state.receiver_mode = ReceiverModeWrite;
    controller.expect(std::string(SendBufferSize, 'A'), "OK\r\n");
    RequestContext context{Port, &io_request, &status, Operation::Write};
    // A length of 200 is asked for, but the scripted command and the traced length are both
    // SendBufferSize: nothing beyond the buffer goes out, and the transaction still succeeds on
    // the OK.
    const ChunkResult result = run_transaction(context, 200);
    EXPECT_EQ(result.outcome, ChunkOutcome::Succeeded);
    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[1].record.sent_length, SendBufferSize);
}

}  // namespace
}  // namespace kv::test
