// A fixture for the link engine against the controller simulator: a fresh
// link state, virtual host and simulator per test, requests driven the way
// a data operation drives them, and a copy of every trace call.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/status_codes.h"
#include "hostlib/virtual/simulator_peer.h"
#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "link/receive_reply.h"
#include "link/transaction.h"
#include "sim/simulator.h"
#include "tests/support/host_calls.h"
#include "tests/support/status_marker.h"

namespace kv::test {

constexpr uint32_t Port = 3;

struct TraceCopy {
    PacketTrace record;
    std::string sent;   // sent_length bytes of sent_text, at the call
    std::string reply;  // reply_length bytes of reply_text, at the call
};

// One bracket at `rate` as the virtual host logs it against the simulator
// with its default turnaround. A command ends at its CR, and its reply
// starts 1000 us later, while the LF is still on the line: at 9600 the LF
// takes 1042 us, so the reply's first byte has arrived by the end of the
// first poll after the write; at 38400 the LF takes 261 us, the reply
// starts about 740 us after the write, and one poll of 1 ms goes idle
// first. The reply is then read at one byte per poll.
std::vector<std::string> bracket_at(uint32_t rate, const std::string& command, const std::string& reply);

class SimulatorLinkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh simulator with these settings.
    void use_simulator(const sim::Settings& settings) { peer.reset(settings); }
    void set_request(uint16_t timeout_ms, uint8_t retry_limit);

    // One request as an operation runs it: set_up_link, the receiver mode,
    // each command through run_transaction, finish_request. A read's
    // commands expect `reply_length` bytes; a write's expect "OK\r\n".
    int32_t read(const std::string& command, int32_t reply_length);
    int32_t write(const std::string& command);

    void expect_transcript(const std::vector<std::string>& expected) const;
    std::vector<uint8_t> trace_results() const;

    bool status_untouched() const { return is_status_marker(status); }

    VirtualHost& host = virtual_host();
    SimulatorPeer peer;
    IoArg io_arg{};
    IoRequest io_request{};
    StatusReply status = StatusMarker;
    std::vector<TraceCopy> traces;
    std::vector<std::string> accepted;  // replies handed to the operation

  private:
    int32_t run(Operation operation, const std::string& command, int32_t reply_length);
    static void accept_reply(void* context, const char* reply, uint16_t length);
};

}  // namespace kv::test
