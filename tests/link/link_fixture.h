// A small fixture for the link engine: a fresh link state, virtual host and
// scripted controller per test, requests driven the way a data operation
// drives them, and a copy of every trace call.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlib/virtual/scripted_controller.h"
#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "link/receive_reply.h"
#include "link/transaction.h"
#include "tests/support/status_marker.h"

namespace kv::test {

constexpr uint32_t Port = 7;
constexpr uint8_t Tag = 0x3C;

struct TraceCopy {
    PacketTrace record;
    std::string reply;  // reply_length bytes of reply_text, at the call
    uint32_t host_ms;   // the virtual clock at the call
};

struct Chunk {
    std::string command;
    int32_t expected_length;  // for a read; write and force expect 4
};

struct LinkSnapshot {
    int32_t speed_change_pending;
    int32_t link_set_up;
    uint32_t saved_baud_rate;
    bool operator==(const LinkSnapshot& other) const {
        return speed_change_pending == other.speed_change_pending && link_set_up == other.link_set_up &&
               saved_baud_rate == other.saved_baud_rate;
    }
};
std::ostream& operator<<(std::ostream& out, const LinkSnapshot& link);

class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the request's time-out, retry limit and pause.
    void set_request(uint16_t timeout_ms, uint8_t retry_limit, uint8_t post_delay_ms = 0);

    // One request as an operation runs it: set_up_link, receiver_mode, then
    // per chunk the command into send_buffer and run_transaction, then
    // finish_request. Returns the operation's result.
    int32_t run(Operation operation, const std::vector<Chunk>& chunks);
    int32_t read(const std::string& command, int32_t expected_length) {
        return run(Operation::Read, {{command, expected_length}});
    }
    int32_t write(const std::string& command) { return run(Operation::Write, {{command, 4}}); }
    int32_t force(const std::string& command) { return run(Operation::Force, {{command, 4}}); }
    int32_t request(Operation operation, const std::string& command, int32_t expected_length = 4) {
        return run(operation, {{command, expected_length}});
    }

    // Sets the link up for `rate` and forgets the host calls and traces that
    // took (it made two COMM_SetConfig calls, three above 9600).
    void bring_up_link(uint32_t rate = 9600);
    // A fresh start between two runs in one test.
    void restart();

    // Compares the host's transcript with `expected`, where "idle *" stands
    // for an idle run of any length (its length depends on where the
    // virtual clock stood when the bytes before it came).
    void expect_transcript(const std::vector<std::string>& expected);

    static LinkSnapshot link() {
        return {link_state.speed_change_pending, link_state.link_set_up, link_state.saved_baud_rate};
    }
    static constexpr LinkSnapshot Unconfigured{1, 0, 0};
    static LinkSnapshot running(uint32_t rate) { return {0, 1, rate}; }
    static LinkSnapshot speed_change_due(uint32_t rate) { return {1, 1, rate}; }

    bool status_untouched() const { return is_status_marker(status); }

    VirtualHost& host = virtual_host();
    ScriptedController controller;
    IoArg io_arg{};
    IoRequest io_request{};
    StatusReply status = StatusMarker;
    std::vector<TraceCopy> traces;
    std::vector<std::string> accepted;  // replies handed to the operation
    // The operation's reply check: every reply it was shown, and the texts
    // it refuses (none unless a test names them).
    std::vector<std::string> checked;
    std::vector<std::string> refused;

  private:
    static void accept_reply(void* context, const char* reply, uint16_t length);
    static bool check_reply(const void* context, const char* reply, uint16_t length);
};

// The text of a read's data reply of `items` five-digit items.
std::string data_reply(unsigned items);

}  // namespace kv::test
