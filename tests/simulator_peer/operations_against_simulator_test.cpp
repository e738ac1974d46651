// The exported data operations end to end against the simulated
// controller: what write_command and force_command store is in the
// simulator's memory, and read_command brings it back into the caller's
// buffer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/data_type.h"
#include "devices/device_code.h"
#include "hostlib/virtual/simulator_peer.h"
#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/link_start.h"
#include "tests/support/status_marker.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint32_t Port = 5;
constexpr uint8_t Guard = 0xC3;
constexpr size_t GuardBytes = 16;

class OperationsAgainstSimulator : public ::testing::Test {
  protected:
    void SetUp() override {
        start_fresh(host, peer);
        host.set_configured_rate(19200);
        io_arg.tag = 0x11;
        request.io_arg = &io_arg;
        request.timeout_ms = 200;
        request.retry_limit = 2;
    }
    void TearDown() override { host.attach(nullptr); }

    // A request for `count` items from `address`, over `data` (caller's
    // bytes between guards).
    void set_request(DeviceCode code, uint32_t address, uint16_t bit, DataType type, uint16_t count,
                     const std::vector<uint8_t>& data) {
        io_arg.device_code = code_of(code);
        kv1000_set_io_arg_address(&io_arg, address);
        io_arg.bit = bit;
        request.data_type = value_of(type);
        request.offset = 0;
        request.count = count;
        buffer.fill(data);
        request.data = buffer.data();
    }
    std::vector<uint8_t> data(size_t size) const {
        const std::vector<uint8_t>& bytes = buffer.bytes();
        return std::vector<uint8_t>(bytes.begin() + GuardBytes, bytes.begin() + GuardBytes + size);
    }
    bool guards_intact() const { return buffer.guards_intact(); }

    VirtualHost& host = virtual_host();
    SimulatorPeer peer;
    IoArg io_arg{};
    IoRequest request{};
    StatusReply status = StatusMarker;
    GuardedBytes<GuardBytes, Guard> buffer;
};

TEST_F(OperationsAgainstSimulator, WrittenWordsAndAForcedBitReadBack) {
    // 1, 2 and 65535, low byte first.
    set_request(DeviceCode::Dm, 100, 0, DataType::Word, 3, {0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF});
    ASSERT_EQ(write_command(Port, &request, &status), 1);
    EXPECT_EQ(peer.memory().get(sim::Device::DM, 100), 1u);
    EXPECT_EQ(peer.memory().get(sim::Device::DM, 101), 2u);
    EXPECT_EQ(peer.memory().get(sim::Device::DM, 102), 65535u);
    EXPECT_EQ(peer.simulator().rate(host.now_us()), 19200u) << "the first request changed the speed";

    // Bit 3 of DM101: the force reads the word and writes it back changed.
    set_request(DeviceCode::DmBit, 101, 3, DataType::Bit, 1, {0x01});
    ASSERT_EQ(force_command(Port, &request, &status), 1);
    EXPECT_EQ(peer.memory().get(sim::Device::DM, 101), 10u);

    // Relay MR01203: channel 12, bit 3.
    set_request(DeviceCode::Mr, 12, 3, DataType::Bit, 1, {0x01});
    ASSERT_EQ(force_command(Port, &request, &status), 1);
    EXPECT_EQ(peer.memory().get(sim::Device::MR, 1203), 1u);

    set_request(DeviceCode::Dm, 100, 0, DataType::Word, 3, std::vector<uint8_t>(6, Guard));
    ASSERT_EQ(read_command(Port, &request, &status), 1);
    EXPECT_THAT(data(6), ElementsAre(0x01, 0x00, 0x0A, 0x00, 0xFF, 0xFF));
    EXPECT_TRUE(guards_intact());

    EXPECT_EQ(status.code, 0xA5) << "no request failed";
    EXPECT_EQ(peer.simulator().stats().lost_input_bytes, 0u);
    EXPECT_EQ(peer.simulator().stats().lost_output_bytes, 0u);
}

// Values the simulator holds are what a read of 32-bit items gives.
TEST_F(OperationsAgainstSimulator, DoubleWordsReadFromSeededMemory) {
    peer.memory().set(sim::Device::DM, 200, 0x5678);
    peer.memory().set(sim::Device::DM, 201, 0x1234);
    peer.memory().set(sim::Device::DM, 202, 0xFFFF);
    peer.memory().set(sim::Device::DM, 203, 0xFFFF);
    set_request(DeviceCode::Dm, 200, 0, DataType::DoubleWord, 2, std::vector<uint8_t>(8, Guard));
    ASSERT_EQ(read_command(Port, &request, &status), 1);
    EXPECT_THAT(data(8), ElementsAreArray({0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(guards_intact());
}

}  // namespace
}  // namespace kv::test
