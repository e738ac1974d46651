/*
 * Drives the link engine against a virtual host and a scripted controller, and collects what tests
 * compare: traces, accepted replies, checked replies and the status. A request passes through link
 * set-up, one transaction per chunk and a finish step that turns the last outcome into the result.
 * The engine works on the global link_state, so SetUp starts it afresh and run fills its send
 * buffer and receiver mode before each transaction. TearDown adds checks on the host calls that
 * hold for every test using the fixture.
 */
#include "tests/link/link_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "tests/support/host_calls.h"
#include "tests/support/link_start.h"
#include "tests/support/trace_recorder.h"

namespace kv::test {

std::ostream& operator<<(std::ostream& out, const LinkSnapshot& link) {
    return out << "{pending " << link.speed_change_pending << ", set up " << link.link_set_up << ", saved "
               << link.saved_baud_rate << "}";
}

// Items count up from 10000, so a lost or swapped item shows: data_reply(2) is "10000 10001\r\n",
// 13 bytes. For 0 items the text is empty, without CR LF.
std::string data_reply(unsigned items) {
    std::string text;
    for (unsigned item = 0; item < items; ++item) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05u", 10000 + item);
        text += digits;
        text += item + 1 < items ? " " : "\r\n";
    }
    return text;
}

void LinkTest::SetUp() {
    start_fresh(host, controller);
    controller.on_read([](const std::string&) { return Reply("00123\r\n"); });
    // The reply text is copied at the call, because the record only points to the receive buffer,
    // which the next reply overwrites.
    record_traces([this](const PacketTrace& trace) {
        traces.push_back(TraceCopy{trace, reply_text(trace), host.now_ms()});
    });
    io_arg.tag = Tag;
    io_request.io_arg = &io_arg;
    set_request(100, 1);
}

void LinkTest::TearDown() {
    EXPECT_THAT(controller.unmet(), ::testing::IsEmpty()) << "scripted steps never reached";
    expect_port_on_every_call(host, Port);
    // This sees the calls since the log was last cleared, so those made inside bring_up_link are
    // not covered.
    for (const LogEntry& entry : host.log()) {
        if (entry.call == Call::Write) {
            EXPECT_EQ(entry.argument, 500u) << "write time-out";
        }
        if (entry.call == Call::Read || entry.call == Call::Idle || entry.call == Call::ReadError) {
            EXPECT_EQ(entry.argument, 1u) << "one byte per poll";
        }
    }
    stop_recording_traces();
}

void LinkTest::set_request(uint16_t timeout_ms, uint8_t retry_limit, uint8_t post_delay_ms) {
    io_request.timeout_ms = timeout_ms;
    io_request.retry_limit = retry_limit;
    io_request.post_delay_ms = post_delay_ms;
}

int32_t LinkTest::run(Operation operation, const std::vector<Chunk>& chunks) {
    RequestContext context{Port, &io_request, &status, operation};
    // A failed set-up ends the request here, without any transaction or finish_request.
    if (!set_up_link(context)) {
        return 0;
    }
    link_state.receiver_mode = operation == Operation::Read ? ReceiverModeRead : ReceiverModeWrite;
    ChunkResult result{ChunkOutcome::Succeeded, 0};
    for (const Chunk& chunk : chunks) {
        std::memcpy(link_state.send_buffer, chunk.command.data(), chunk.command.size());
        // Writes and forces expect the 4 bytes of "OK\r\n", whatever length the chunk names.
        link_state.expected_reply_length = operation == Operation::Read ? chunk.expected_length : 4;
        result = run_transaction(context, static_cast<uint32_t>(chunk.command.size()),
                                 ReplySink{&LinkTest::accept_reply, this, &LinkTest::check_reply});
        if (result.outcome != ChunkOutcome::Succeeded) {
            break;
        }
    }
    return finish_request(context, result);
}

void LinkTest::bring_up_link(uint32_t rate) {
    host.set_configured_rate(rate);
    RequestContext context{Port, &io_request, &status, Operation::Read};
    ASSERT_TRUE(set_up_link(context));
    // Above 9600 the set-up leaves a speed change due. Clearing the flag and moving the port to
    // the rate by hand spares the test's first request the SP cycle.
    if (link_state.speed_change_pending == 1) {
        link_state.speed_change_pending = 0;
        link_state.port_config.baud_rate = rate;
        ASSERT_EQ(COMM_SetConfig(Port, &link_state.port_config), 0);
    }
    host.clear_log();
    traces.clear();
}

void LinkTest::restart() {
    // TearDown comes first, so that the finished run is checked while its log and script still
    // exist. The status is put back by hand because SetUp does not touch it.
    TearDown();
    controller.reset();
    traces.clear();
    accepted.clear();
    checked.clear();
    refused.clear();
    status = StatusMarker;
    SetUp();
}

void LinkTest::expect_transcript(const std::vector<std::string>& expected) {
    EXPECT_TRUE(transcript_matches(host.transcript(), expected));
}

void LinkTest::accept_reply(void* context, const char* reply, uint16_t length) {
    static_cast<LinkTest*>(context)->accepted.emplace_back(reply, length);
}

bool LinkTest::check_reply(const void* context, const char* reply, uint16_t length) {
    // The sink passes its context as const, but it is this fixture, which is not a const object,
    // so recording the reply through the cast is allowed.
    auto& test = *static_cast<LinkTest*>(const_cast<void*>(context));
    test.checked.emplace_back(reply, length);
    // A refused text must match the whole reply, CR LF included.
    return std::find(test.refused.begin(), test.refused.end(), test.checked.back()) == test.refused.end();
}

}  // namespace kv::test
