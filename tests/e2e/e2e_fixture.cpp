/*
 * Drives one request at a time through the driver's exported calls and compares the outcome with a
 * prediction. A test runs on the link that start() prepared, describes its request with
 * set_request(), issues it, then checks the result, the buffer and the simulator's record. The
 * request points into the fixture's own io_arg and buffer, so these must be set before the call.
 * Several requests may follow one start(), sharing the link and the controller's memory.
 */
#include "tests/e2e/e2e_fixture.h"

#include <algorithm>

#include "link/link_state.h"
#include "sim/memory_file.h"
#include "tests/support/link_start.h"
#include "tests/support/test_name.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {

void EndToEndTest::SetUp() {
    start(9600);
}

void EndToEndTest::TearDown() {
    EXPECT_TRUE(buffer.guards_intact()) << "a byte outside the caller's buffer was written";
    // The host is shared between tests while the peer is a member of this fixture, so it is
    // detached before it is destroyed.
    host.attach(nullptr);
}

void EndToEndTest::start(uint32_t rate, const sim::Settings& settings) {
    peer.reset(settings);
    start_fresh(host, peer);
    host.set_configured_rate(rate);
    io_arg = IoArg{};
    io_arg.tag = Tag;
    request = IoRequest{};
    request.io_arg = &io_arg;
    // Room for the longest reply at 9600: 48 timer items, 1153 bytes, about 1.2 s.
    set_limits(1500, 1);
    status = StatusMarker;
    buffer.resize(0);
}

void EndToEndTest::set_request(const Request& r) {
    set_request(r, caller_buffer_size(r.data_type, r.count));
}

// The data pointer is taken after the resize so that it matches the new buffer, and the status is
// marked again so that an earlier request's reply can't pass for this one's.
void EndToEndTest::set_request(const Request& r, size_t size) {
    io_arg.device_code = r.code;
    kv1000_set_io_arg_address(&io_arg, r.address);
    io_arg.bit = r.bit;
    request.data_type = r.data_type;
    request.offset = r.offset;
    request.count = r.count;
    buffer.resize(size);
    request.data = buffer.data();
    status = StatusMarker;
}

// The limit counts cycles, not repeats: 1 allows a single attempt, 2 allows one more after a
// failure.
void EndToEndTest::set_limits(uint16_t timeout_ms, uint8_t retry_limit) {
    request.timeout_ms = timeout_ms;
    request.retry_limit = retry_limit;
    request.post_delay_ms = 0;
}

int32_t EndToEndTest::force(uint8_t first_byte) {
    buffer.fill({first_byte});
    request.data = buffer.data();
    return force_command(Port, &request, &status);
}

void EndToEndTest::seed(const std::string& text) {
    std::string error;
    // A failed assertion leaves only this function; the calling test carries on.
    ASSERT_TRUE(sim::load_memory_text(text, memory(), &error)) << error;
}

void EndToEndTest::check_read(const ReadPrediction& p, int32_t result, int code) {
    EXPECT_TRUE(buffer.guards_intact()) << "a byte outside the request's elements was written";
    const std::vector<uint8_t> got = buffer.contents();
    if (code < 0) {
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(status_untouched()) << "status written on success";
        std::vector<uint8_t> expected(p.bytes.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // A negative prediction means the read must leave that byte alone: {0x34, -1} expects
            // 0x34 followed by the marker.
            expected[i] = p.bytes[i] < 0 ? GuardedBuffer::Marker : static_cast<uint8_t>(p.bytes[i]);
        }
        EXPECT_EQ(got, expected);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(status_is(static_cast<uint8_t>(code)))
        << "status " << static_cast<int>(status.code) << " tag " << static_cast<int>(status.tag)
        << ", expected " << code;
    // What an earlier command of the request stored stays; nothing else.
    for (size_t i = 0; i < got.size(); ++i) {
        // A byte beyond the prediction can only pass as kept, since there is no value it could
        // have been stored from.
        const bool kept = got[i] == GuardedBuffer::Marker;
        const bool stored = i < p.bytes.size() && p.bytes[i] >= 0 && got[i] == p.bytes[i];
        EXPECT_TRUE(kept || stored) << "byte " << i << " is " << static_cast<int>(got[i]);
    }
}

std::vector<std::string> EndToEndTest::heard_commands() const {
    std::vector<std::string> commands;
    for (const sim::Event& event : peer.events()) {
        // Whole lines are compared, so a command such as "RD CR8000" stays in the list.
        if (event.kind == sim::EventKind::Received && event.text != "CR" && event.text != "CQ") {
            commands.push_back(event.text);
        }
    }
    return commands;
}

std::vector<std::string> EndToEndTest::line_from(size_t from) const {
    std::vector<std::string> line = peer.line();
    // Clamped so that a start past the end gives an empty list: with 3 entries and from = 5, just
    // 3 are erased.
    line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(std::min(from, line.size())));
    return line;
}

std::string test_name(size_t index, const char* description) {
    // The index keeps names distinct even where two descriptions come out alike.
    return std::to_string(index) + "_" + test_name_of(description);
}

std::string memory_text(const sim::Memory& memory) {
    return sim::save_memory_text(memory);
}

}  // namespace kv::test
