#include "tests/operations_force/force_fixture.h"

#include <ostream>

#include "tests/support/host_calls.h"
#include "tests/support/link_start.h"
#include "tests/support/trace_recorder.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {

// The command gets its CR LF here, but a reply must be passed with its own.
std::vector<std::string> bracket(const std::string& command, const std::string& reply) {
    return bracket_lines(command + "\r\n", reply, 9600);
}

std::vector<std::string> link_set_up_at_9600() {
    return set_up_at(9600);
}

// The data field is compared as a pointer; the bytes behind it are covered by
// expect_data_untouched().
bool RequestFields::operator==(const RequestFields& other) const {
    return device_code == other.device_code && data_type == other.data_type && data == other.data &&
           offset == other.offset && count == other.count && address == other.address && bit == other.bit;
}

std::ostream& operator<<(std::ostream& out, const RequestFields& fields) {
    // The data type is widened to int because a uint8_t would print as a character.
    return out << "{code " << fields.device_code << ", type " << int{fields.data_type} << ", data "
               << fields.data << ", offset " << fields.offset << ", count " << fields.count << ", address "
               << fields.address << ", bit " << fields.bit << "}";
}

void ForceTest::SetUp() {
    start_fresh(host, controller);
    // The recorder holds a pointer to this fixture, so TearDown must stop it before the fixture
    // goes away.
    record_traces([this](const PacketTrace& trace) { traces.push_back(trace); });
    io_arg.tag = Tag;
    request.io_arg = &io_arg;
    request.timeout_ms = 100;
    request.retry_limit = 1;
    request.post_delay_ms = PostDelayMs;
    // Gives every test a valid request and a filled buffer copy, which TearDown compares even if
    // the test sets no request.
    set_request(128, 0, 0, 1);
}

void ForceTest::TearDown() {
    EXPECT_THAT(controller.unmet(), ::testing::IsEmpty()) << "scripted steps never reached";
    expect_port_on_every_call(host, Port);
    expect_data_untouched();
    stop_recording_traces();
}

void ForceTest::set_request(uint16_t code, uint32_t address, uint16_t bit, uint8_t data_byte,
                            uint8_t data_type, uint16_t offset, uint16_t count) {
    io_arg.device_code = code;
    kv1000_set_io_arg_address(&io_arg, address);
    io_arg.bit = bit;
    request.data_type = data_type;
    request.offset = offset;
    request.count = count;
    buffer.fill({data_byte});
    buffer_as_set = buffer.bytes();
    request.data = buffer.data();
}

void ForceTest::link_up() {
    link_up_at_9600(host);
}

RequestFields ForceTest::fields() const {
    return {io_arg.device_code, request.data_type, request.data,
            request.offset,     request.count,     kv1000_io_arg_address(&io_arg),
            io_arg.bit};
}

void ForceTest::expect_data_untouched() const {
    EXPECT_EQ(buffer.bytes(), buffer_as_set) << "the force only reads the caller's data";
}

void ForceTest::expect_transcript(const std::vector<std::string>& expected) const {
    EXPECT_TRUE(transcript_matches(host.transcript(), expected));
}

std::vector<int> ForceTest::traced_operations() const {
    std::vector<int> operations;
    for (const PacketTrace& trace : traces) {
        operations.push_back(trace.operation);
    }
    return operations;
}

}  // namespace kv::test
