// The controller's error replies end to end: numbers outside its ranges
// ("E0"), commands it cannot parse ("E1"), and the error replies the
// simulator only gives as injected faults. The status of each failed
// request, the commands the controller heard, and a memory left as it was.
#include "tests/e2e/e2e_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAreArray;

enum class Op : uint8_t { Read, Write, Force };

struct ErrorRow {
    const char* name;
    Op op;
    Request request;
    std::vector<std::string> heard;
    uint8_t status;
};

// Request fields: code, address, bit, data type, count, offset. Writes
// write the value 1 into every element; forces set.
const ErrorRow error_rows[] = {
    // Numbers the controller does not have: "E0", 7 for a read, 71 for a write or force.
    {"read DM past its end", Op::Read, {0, 65535, 0, 2, 1, 0}, {"RD DM65535"}, 7},
    {"read running past the end of DM", Op::Read, {0, 65534, 0, 2, 2, 0}, {"RDS DM65534 2"}, 7},
    {"read Z00", Op::Read, {5, 0, 0, 2, 1, 0}, {"RD Z00"}, 7},
    {"read ZD running past Z12", Op::Read, {16, 12, 0, 3, 2, 0}, {"RDS Z12.D 2"}, 7},
    {"read AT8", Op::Read, {6, 8, 0, 3, 1, 0}, {"RD AT8"}, 7},
    {"read T4000", Op::Read, {12, 4000, 0, 3, 1, 0}, {"RD T4000"}, 7},
    {"read CR channel 80", Op::Read, {128, 80, 0, 1, 1, 0}, {"RD CR8000"}, 7},
    {"read B past its end", Op::Read, {138, 1024, 0, 1, 1, 0}, {"RD B4000"}, 7},
    // Eight contacts to a command, and the controller has four comparators.
    {"read the CTC contacts as a word", Op::Read, {132, 0, 0, 2, 1, 0}, {"RDS CTC0 8"}, 7},
    {"read a DM bit past the end of DM", Op::Read, {135, 65535, 0, 1, 1, 0}, {"RD DM65535"}, 7},
    {"write DM past its end", Op::Write, {0, 65535, 0, 2, 1, 0}, {"WR DM65535 00001"}, 71},
    {"write ZD running past Z12", Op::Write, {16, 12, 0, 3, 2, 0}, {"WRS Z12.D 2 0000000001 0000000001"}, 71},
    {"write T4000", Op::Write, {12, 4000, 0, 3, 1, 0}, {"WR T4000 0000000001"}, 71},
    {"write CTH2", Op::Write, {7, 2, 0, 3, 1, 0}, {"WR CTH2 0000000001"}, 71},
    {"write W past its end", Op::Write, {14, 0x4000, 0, 2, 1, 0}, {"WR W4000 00001"}, 71},
    {"write the CR word of channel 80", Op::Write, {18, 80, 0, 2, 1, 0}, {"WR CR8000.U 00001"}, 71},
    {"force CR channel 80", Op::Force, {128, 80, 0, 1, 1, 0}, {"ST CR8000"}, 71},
    {"force CTC4", Op::Force, {132, 0, 4, 1, 1, 0}, {"ST CTC4"}, 71},
    {"force T4000", Op::Force, {133, 0, 4000, 1, 1, 0}, {"ST T4000"}, 71},
    {"force B past its end", Op::Force, {138, 1024, 0, 1, 1, 0}, {"ST B4000"}, 71},
    // The read half of the read-modify-write fails, and the force says so
    // with its own code; no write follows.
    {"force a DM bit past the end of DM", Op::Force, {135, 65535, 0, 1, 1, 0}, {"RD DM65535"}, 80},
    // Commands the controller cannot take: "E1", 6 for a read, 70 for a write.
    {"write of no words", Op::Write, {0, 100, 0, 2, 0, 0}, {"WRS DM00100 0"}, 70},
    {"write of no ZD words", Op::Write, {16, 1, 0, 2, 0, 0}, {"WRS Z01.D 0"}, 70},
    {"read of no ZD words", Op::Read, {16, 1, 0, 2, 0, 0}, {"RDS Z01.D 0"}, 6},
    // A read of no DM words goes as a one-word command, whose reply is longer
    // than the line end alone the driver waits for: a bad frame.
    {"read of no DM words", Op::Read, {0, 100, 0, 2, 0, 0}, {"RD DM00100"}, 2},
};

class ErrorReplies : public EndToEndTest, public ::testing::WithParamInterface<ErrorRow> {
  protected:
    int32_t run(const ErrorRow& row) {
        set_request(row.request);
        switch (row.op) {
            case Op::Read:
                return read();
            case Op::Write:
                buffer.fill(std::vector<uint8_t>(buffer.size(), 0));
                for (size_t i = 0; i < buffer.size(); i += row.request.data_type == 2 ? 2 : 4) {
                    buffer.data()[i] = 1;
                }
                request.data = buffer.data();
                return write();
            case Op::Force:
                return force(1);
        }
        return -1;
    }
};

TEST_P(ErrorReplies, FailWithTheirStatusAndChangeNothing) {
    const ErrorRow& row = GetParam();
    memory().set(sim::Device::DM, 65534, 0x1234);
    memory().set(sim::Device::DM, 100, 0x4321);
    memory().set(sim::Device::CR, 7915, 1);
    const sim::Memory before = memory();

    EXPECT_EQ(run(row), 0);
    EXPECT_TRUE(status_is(row.status)) << "status " << static_cast<int>(status.code);
    EXPECT_THAT(heard_commands(), ElementsAreArray(row.heard));
    EXPECT_TRUE(memory() == before) << memory_text(memory());
    if (row.op == Op::Read) {
        EXPECT_EQ(buffer.contents(), std::vector<uint8_t>(buffer.size(), GuardedBuffer::Marker));
    }
}

std::string row_name(const ::testing::TestParamInfo<ErrorRow>& info) {
    return test_name(info.index, info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Controller, ErrorReplies, ::testing::ValuesIn(error_rows), row_name);

// AT and CTC values are read-only to the driver: it turns the write down
// itself, so nothing reaches the line, not even the link set-up.
TEST_F(EndToEndTest, WritesToAtAndCtcAreRefusedWithoutTraffic) {
    for (const uint16_t code : {6, 11}) {
        SCOPED_TRACE(code);
        start(9600);
        memory().set(sim::Device::AT, 0, 5);
        memory().set(sim::Device::CTC, 0, 6, sim::Field::Set);
        const sim::Memory before = memory();
        set_request({code, 0, 0, 3, 1, 0});
        buffer.fill({1, 0, 0, 0});
        request.data = buffer.data();
        EXPECT_EQ(write(), 0);
        EXPECT_TRUE(status_is(71));
        EXPECT_TRUE(host.transcript().empty());
        EXPECT_TRUE(peer.line().empty());
        EXPECT_TRUE(memory() == before);
    }
}

// Every error digit the controller may send instead of the reply to the
// command, by the status it ends a read and a write with (one cycle
// allowed). The controller refused the command, so the write changes
// nothing; the link stays up and the next request needs no break.
struct DigitRow {
    char digit;
    uint8_t read_status;
    uint8_t write_status;
    bool closed;  // the driver closes the bracket before it gives up
};

const DigitRow digit_rows[] = {
    {'0', 7, 71, true},    {'1', 6, 70, true},    {'4', 6, 70, true},  {'2', 63, 127, false},
    {'3', 63, 127, false}, {'5', 63, 127, false}, {'7', 2, 66, false},
};

TEST_F(EndToEndTest, InjectedErrorRepliesToTheCommand) {
    for (const DigitRow& row : digit_rows) {
        SCOPED_TRACE(std::string("E") + row.digit);
        start(9600);
        memory().set(sim::Device::DM, 100, 0x4321);

        peer.simulator().force_faults({sim::FaultKind::None}, 1);
        peer.simulator().force_faults({sim::FaultKind::Error, row.digit}, 1);
        set_request({0, 100, 0, 2, 1, 0});
        EXPECT_EQ(read(), 0);
        EXPECT_TRUE(status_is(row.read_status)) << static_cast<int>(status.code);
        EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{GuardedBuffer::Marker, GuardedBuffer::Marker}));
        EXPECT_EQ(peer.line().back() == "sent 9600 CF\r\n", row.closed);

        peer.simulator().force_faults({sim::FaultKind::None}, 1);
        peer.simulator().force_faults({sim::FaultKind::Error, row.digit}, 1);
        set_request({0, 100, 0, 2, 1, 0});
        buffer.fill({7, 0});
        request.data = buffer.data();
        EXPECT_EQ(write(), 0);
        EXPECT_TRUE(status_is(row.write_status)) << static_cast<int>(status.code);
        EXPECT_EQ(memory().get(sim::Device::DM, 100), 0x4321u);
        EXPECT_EQ(peer.line().back() == "sent 9600 CF\r\n", row.closed);

        const size_t mark = peer.line().size();
        set_request({0, 100, 0, 2, 1, 0});
        buffer.fill({7, 0});
        request.data = buffer.data();
        EXPECT_EQ(write(), 1);
        EXPECT_EQ(memory().get(sim::Device::DM, 100), 7u);
        EXPECT_EQ(line_from(mark).front(), "heard 9600 CR") << "no break before it";
        EXPECT_THAT(heard_commands(),
                    ElementsAreArray({"RD DM00100", "WR DM00100 00007", "WR DM00100 00007"}));
    }
}

// A write-protect reply once, then the repeated cycle is accepted: the
// write succeeds, and the controller carried it out once.
TEST_F(EndToEndTest, AnErrorReplyOnceAndTheRepeatedCycleIsAccepted) {
    peer.simulator().force_faults({sim::FaultKind::None}, 1);
    peer.simulator().force_faults({sim::FaultKind::Error, '4'}, 1);
    set_request({0, 100, 0, 2, 1, 0});
    set_limits(1500, 2);
    buffer.fill({7, 0});
    request.data = buffer.data();
    EXPECT_EQ(write(), 1);
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(memory().get(sim::Device::DM, 100), 7u);
    EXPECT_THAT(line_from(1),
                ElementsAreArray({"heard 9600 CR", "sent 9600 CC\r\n", "heard 9600 WR DM00100 00007",
                                  "sent 9600 E4\r\n fault=error", "heard 9600 CQ", "sent 9600 CF\r\n",
                                  "heard 9600 CR", "sent 9600 CC\r\n", "heard 9600 WR DM00100 00007",
                                  "sent 9600 OK\r\n", "heard 9600 CQ", "sent 9600 CF\r\n"}));
}

}  // namespace
}  // namespace kv::test
