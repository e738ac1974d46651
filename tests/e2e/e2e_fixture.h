// A fixture for whole requests through the exported read_command,
// write_command and force_command against the controller simulator, in
// virtual time: a fresh link state, virtual host and simulator whenever a
// test starts one, a request whose data buffer sits between guard bytes,
// and a status reply filled with a marker.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/virtual/simulator_peer.h"
#include "hostlib/virtual/virtual_host.h"
#include "sim/simulator.h"
#include "tests/e2e/read_model.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/status_marker.h"
#include "vexon/kv1000.h"

namespace kv::test {

constexpr uint32_t Port = 5;
constexpr uint8_t Tag = 0x6B;

// The caller's bytes with guard bytes on both sides.
using GuardedBuffer = GuardedBytes<32>;

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh driver link, virtual host and simulator; the host's port is
    // configured at `rate`.
    void start(uint32_t rate, const sim::Settings& settings = {});

    // The request, with a buffer of `size` bytes (by default the bytes of
    // `count` elements of its data type) filled with the marker, and the
    // status reply filled with its marker.
    void set_request(const Request& r);
    void set_request(const Request& r, size_t size);
    void set_limits(uint16_t timeout_ms, uint8_t retry_limit);

    int32_t read() { return read_command(Port, &request, &status); }
    int32_t write() { return write_command(Port, &request, &status); }
    // The first data byte tells the force to set (non-zero) or reset (zero).
    int32_t force(uint8_t first_byte);

    sim::Memory& memory() { return peer.memory(); }
    // Seeds the simulator's memory from text in its memory-file form.
    void seed(const std::string& text);

    bool status_untouched() const { return is_status_marker(status); }
    bool status_is(uint8_t code) const { return status.code == code && status.tag == Tag; }

    // Checks a read of the request behind `p` that returned `result`: with
    // `code` -1 it must have succeeded and stored exactly the predicted
    // bytes; otherwise it must have failed with that status, and every byte
    // is either untouched or what the prediction has for it (an earlier
    // command's stores stay).
    void check_read(const ReadPrediction& p, int32_t result, int code);

    // The command lines the simulator heard (at any rate), without the
    // bracket's "CR" and "CQ".
    std::vector<std::string> heard_commands() const;
    // The simulator's line record from entry `from` on.
    std::vector<std::string> line_from(size_t from) const;

    VirtualHost& host = virtual_host();
    SimulatorPeer peer;
    IoArg io_arg{};
    IoRequest request{};
    StatusReply status = StatusMarker;
    GuardedBuffer buffer;
};

// A test name from a table row's index and description.
std::string test_name(size_t index, const char* description);

// Memory text for a failure message: every non-zero element.
std::string memory_text(const sim::Memory& memory);

}  // namespace kv::test
