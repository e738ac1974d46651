/*
 * Builds little-endian request data and expected host-call lists for the write tests, and runs
 * each test between a fresh start and closing checks. Setting a request also snapshots the buffer,
 * and the teardown compares against that snapshot, so every test checks that its data was left
 * alone.
 */
#include "tests/operations_write/write_fixture.h"

#include "tests/support/host_calls.h"
#include "tests/support/link_start.h"
#include "tests/support/trace_recorder.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {

// The casts keep the low byte, then the high one: 0x1234 becomes 34 12.
std::vector<uint8_t> words(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> bytes;
    for (uint16_t value : values) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    return bytes;
}

// Shifts of 0, 8, 16 and 24 turn 0x12345678 into 78 56 34 12.
std::vector<uint8_t> dwords(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<uint8_t>(value >> shift));
        }
    }
    return bytes;
}

// Numbers wrap at 16 bits: first 65535 with count 2 gives 65535, 0.
std::vector<uint16_t> numbered_words(uint16_t first, unsigned count) {
    std::vector<uint16_t> values;
    for (unsigned index = 0; index < count; ++index) {
        values.push_back(static_cast<uint16_t>(first + index));
    }
    return values;
}

// Pass the command without its line end, which is added here.
std::vector<std::string> bracket(const std::string& command) {
    return bracket_lines(command + "\r\n", "OK\r\n", 9600);
}

std::vector<std::string> brackets(const std::vector<std::string>& commands) {
    std::vector<std::string> calls;
    for (const std::string& command : commands) {
        calls = calls + bracket(command);
    }
    return calls;
}

std::vector<std::string> link_set_up_at_9600() {
    return set_up_at(9600);
}

void WriteTest::SetUp() {
    start_fresh(host, controller);
    // The callback holds this fixture's address, so TearDown must stop the recording before the
    // fixture goes away.
    record_traces([this](const PacketTrace& trace) { traces.push_back(trace); });
    io_arg.tag = Tag;
    request.io_arg = &io_arg;
    request.timeout_ms = 100;
    request.retry_limit = 1;
    set_request(0, 0, 2, 0);
}

void WriteTest::TearDown() {
    EXPECT_THAT(controller.unmet(), ::testing::IsEmpty()) << "scripted steps never reached";
    expect_port_on_every_call(host, Port);
    expect_data_untouched();
    stop_recording_traces();
}

// The count is not checked against the size of the data, so a test can make them differ. Timeout,
// retry limit and post delay keep their earlier values.
void WriteTest::set_request(uint16_t code, uint32_t address, uint8_t data_type, uint16_t count,
                            const std::vector<uint8_t>& data) {
    io_arg.device_code = code;
    kv1000_set_io_arg_address(&io_arg, address);
    request.data_type = data_type;
    request.count = count;
    buffer.fill(data);
    // Taken after the fill; a test that alters the buffer later without calling set_request again
    // fails in TearDown.
    buffer_as_set = buffer.bytes();
    request.data = buffer.data();
}

void WriteTest::link_up() {
    link_up_at_9600(host);
}

void WriteTest::expect_data_untouched() const {
    EXPECT_EQ(buffer.bytes(), buffer_as_set) << "the write only reads the caller's data";
}

void WriteTest::expect_transcript(const std::vector<std::string>& expected) const {
    EXPECT_TRUE(transcript_matches(host.transcript(), expected));
}

}  // namespace kv::test
