// A fixture for the write operation: a fresh link state, virtual host and
// scripted controller per test, a request on DM 0, the caller's data between
// guard bytes, and a copy of every trace call.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/virtual/scripted_controller.h"
#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/host_calls.h"
#include "tests/support/status_marker.h"
#include "vexon/kv1000.h"

namespace kv::test {

constexpr uint32_t Port = 9;
constexpr uint8_t Tag = 0x4B;
constexpr uint8_t Guard = 0xEE;
constexpr size_t GuardBytes = 8;

// The caller's data as 16-bit words, 32-bit values, low byte first.
std::vector<uint8_t> words(const std::vector<uint16_t>& values);
std::vector<uint8_t> dwords(const std::vector<uint32_t>& values);
// The words first, first + 1, ... (count of them).
std::vector<uint16_t> numbered_words(uint16_t first, unsigned count);

// Every host call of one open, command ("OK\r\n"), close bracket at 9600.
std::vector<std::string> bracket(const std::string& command);
std::vector<std::string> brackets(const std::vector<std::string>& commands);
// The host calls of the first request's link set-up at 9600.
std::vector<std::string> link_set_up_at_9600();

class WriteTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The request: device, address, data type and count; the data goes
    // between guard bytes.
    void set_request(uint16_t code, uint32_t address, uint8_t data_type, uint16_t count,
                     const std::vector<uint8_t>& data = {});
    // The link as a previous request left it at 9600, and the link state
    // as a read would leave it, so that a write must set its own receiver
    // mode and reply length.
    void link_up();
    int32_t write() { return write_command(Port, &request, &status); }

    // The caller's bytes and the guards around them are as set_request left them.
    void expect_data_untouched() const;
    void expect_transcript(const std::vector<std::string>& expected) const;
    bool status_untouched() const { return is_status_marker(status); }

    VirtualHost& host = virtual_host();
    ScriptedController controller;
    IoArg io_arg{};
    IoRequest request{};
    StatusReply status = StatusMarker;
    GuardedBytes<GuardBytes, Guard> buffer;  // guards, the caller's data, guards
    std::vector<uint8_t> buffer_as_set;      // every byte of it as set_request left it
    std::vector<PacketTrace> traces;
};

}  // namespace kv::test
