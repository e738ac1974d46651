// A fixture for the force operation: a fresh link state, virtual host and
// scripted controller per test, a request for one bit, the caller's data
// byte between guard bytes, and a copy of every trace call.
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

constexpr uint32_t Port = 11;
constexpr uint8_t Tag = 0x6D;
constexpr uint8_t Guard = 0xEE;
constexpr size_t GuardBytes = 8;
constexpr uint8_t PostDelayMs = 4;

// Every host call of one open, command, close bracket at 9600, the command
// answered with `reply`.
std::vector<std::string> bracket(const std::string& command, const std::string& reply = "OK\r\n");
// The host calls of the first request's link set-up at 9600.
std::vector<std::string> link_set_up_at_9600();

// The request fields a force may borrow, to compare before and after.
struct RequestFields {
    uint16_t device_code;
    uint8_t data_type;
    void* data;
    uint16_t offset;
    uint16_t count;
    uint32_t address;
    uint16_t bit;
    bool operator==(const RequestFields& other) const;
};
std::ostream& operator<<(std::ostream& out, const RequestFields& fields);

class ForceTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A request for one bit; data_byte is the caller's first data byte.
    void set_request(uint16_t code, uint32_t address, uint16_t bit, uint8_t data_byte, uint8_t data_type = 1,
                     uint16_t offset = 0, uint16_t count = 1);
    // The link as a previous request left it at 9600, and the link state as
    // a read would leave it.
    void link_up();
    int32_t force() { return force_command(Port, &request, &status); }

    RequestFields fields() const;
    void expect_data_untouched() const;
    void expect_transcript(const std::vector<std::string>& expected) const;
    bool status_untouched() const { return is_status_marker(status); }
    // The operation of every trace call, in order.
    std::vector<int> traced_operations() const;

    VirtualHost& host = virtual_host();
    ScriptedController controller;
    IoArg io_arg{};
    IoRequest request{};
    StatusReply status = StatusMarker;
    GuardedBytes<GuardBytes, Guard> buffer;  // guards, the data byte, guards
    std::vector<uint8_t> buffer_as_set;      // every byte of it as set_request left it
    std::vector<PacketTrace> traces;
};

}  // namespace kv::test
