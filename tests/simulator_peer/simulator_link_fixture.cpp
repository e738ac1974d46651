/*
 * Drives single requests through the link engine against the simulated controller and keeps what
 * the tests compare. Reads and writes share one path: set the link up, put the command into the
 * shared link_state, run the transaction, finish the request. Meanwhile the trace hook fills
 * traces and the reply sink fills accepted. The hook captures the fixture, so recording has to
 * stop before the fixture goes away.
 */
#include "tests/simulator_peer/simulator_link_fixture.h"

#include <cstring>
#include <utility>

#include "tests/support/link_start.h"
#include "tests/support/trace_recorder.h"

namespace kv::test {

std::vector<std::string> bracket_at(uint32_t rate, const std::string& command, const std::string& reply) {
    const std::string at = "write@" + std::to_string(rate) + " ";
    const std::vector<std::string> wait =
        rate == 9600 ? std::vector<std::string>{} : std::vector<std::string>{"idle 1"};
    std::vector<std::string> entries;
    // Each pass adds two entries at 9600 and three at any other rate, so a bracket is 6 or 9
    // entries long.
    for (const auto& [sent, received] :
         {std::pair<std::string, std::string>{"CR\r\n", "CC\r\n"}, {command, reply}, {"CQ\r\n", "CF\r\n"}}) {
        entries.push_back(at + sent);
        entries.insert(entries.end(), wait.begin(), wait.end());
        entries.push_back("read " + received);
    }
    return entries;
}

void SimulatorLinkTest::SetUp() {
    start_fresh(host, peer);
    record_traces([this](const PacketTrace& trace) {
        traces.push_back(TraceCopy{trace, sent_text(trace), reply_text(trace)});
    });
    io_request.io_arg = &io_arg;
    set_request(100, 1);
}

void SimulatorLinkTest::TearDown() {
    host.attach(nullptr);
    stop_recording_traces();
}

void SimulatorLinkTest::set_request(uint16_t timeout_ms, uint8_t retry_limit) {
    io_request.timeout_ms = timeout_ms;
    io_request.retry_limit = retry_limit;
    io_request.post_delay_ms = 0;
}

int32_t SimulatorLinkTest::read(const std::string& command, int32_t reply_length) {
    return run(Operation::Read, command, reply_length);
}

int32_t SimulatorLinkTest::write(const std::string& command) {
    return run(Operation::Write, command, 4);
}

int32_t SimulatorLinkTest::run(Operation operation, const std::string& command, int32_t reply_length) {
    RequestContext context{Port, &io_request, &status, operation};
    // A failed set-up ends the request with 0: the command is not sent and finish_request is not
    // called.
    if (!set_up_link(context)) {
        return 0;
    }
    link_state.receiver_mode = operation == Operation::Read ? ReceiverModeRead : ReceiverModeWrite;
    // Only the text's bytes are copied, without a closing NUL, so run_transaction is given the
    // length separately.
    std::memcpy(link_state.send_buffer, command.data(), command.size());
    link_state.expected_reply_length = reply_length;
    const ChunkResult result = run_transaction(context, static_cast<uint32_t>(command.size()),
                                               ReplySink{&SimulatorLinkTest::accept_reply, this});
    return finish_request(context, result);
}

void SimulatorLinkTest::expect_transcript(const std::vector<std::string>& expected) const {
    EXPECT_THAT(host.transcript(), ::testing::ElementsAreArray(expected));
}

std::vector<uint8_t> SimulatorLinkTest::trace_results() const {
    std::vector<uint8_t> results;
    for (const TraceCopy& trace : traces) {
        results.push_back(trace.record.result);
    }
    return results;
}

void SimulatorLinkTest::accept_reply(void* context, const char* reply, uint16_t length) {
    // The context is the fixture pointer that run put into the ReplySink. Passing the length keeps
    // any NUL bytes inside the reply.
    static_cast<SimulatorLinkTest*>(context)->accepted.emplace_back(reply, length);
}

}  // namespace kv::test
