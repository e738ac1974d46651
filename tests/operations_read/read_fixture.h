// A fixture for reads through the exported read_command: a fresh link state,
// virtual host and scripted controller per test, a request with a data
// buffer between guard bytes, and a record of every read command the
// controller heard with the reply length the driver expected for it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/virtual/scripted_controller.h"
#include "hostlib/virtual/virtual_host.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/status_marker.h"
#include "vexon/kv1000.h"

namespace kv::test {

constexpr uint32_t Port = 9;
constexpr uint8_t Tag = 0x4D;

// A caller's buffer of `size` bytes with guard bytes on both sides.
using GuardedBuffer = GuardedBytes<64>;

struct HeardRead {
    std::string command;
    int32_t expected_length;  // the driver's expected reply length as the command went out
    bool operator==(const HeardRead& other) const {
        return command == other.command && expected_length == other.expected_length;
    }
};
void PrintTo(const HeardRead& read, std::ostream* out);

class ReadTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The request for code at address/bit: data type, count, offset 0; its
    // data buffer is `buffer`, sized to the bytes the caller provides.
    void set_request(uint16_t code, uint32_t address, uint16_t bit, uint8_t data_type, uint16_t count,
                     size_t buffer_size);
    void set_link_limits(uint16_t timeout_ms, uint8_t retry_limit, uint8_t post_delay_ms = 0);

    int32_t read() { return read_command(Port, &request, &status); }

    // The replies to successive read commands, in order; the commands
    // themselves are recorded in `reads`.
    void answer_reads(std::vector<std::string> replies);

    // "idle *" in `expected` stands for a run of idle polls of any length
    // (how long a receive waits depends on the virtual clock).
    void expect_transcript(const std::vector<std::string>& expected);

    bool status_untouched() const { return is_status_marker(status); }

    VirtualHost& host = virtual_host();
    ScriptedController controller;
    IoArg io_arg{};
    IoRequest request{};
    StatusReply status = StatusMarker;
    GuardedBuffer buffer;
    std::vector<HeardRead> reads;

  private:
    std::vector<std::string> replies_;
    size_t next_reply_ = 0;
};

// The host calls of the first request at 9600: read the configuration,
// the break at 600, back to 9600, settle.
extern const std::vector<std::string> SetUpAt9600;

// The host calls of one bracket at `rate`: open, the command and its reply,
// close; command and reply as whole texts, line ends included.
std::vector<std::string> bracket(const std::string& command, const std::string& reply, uint32_t rate = 9600);

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts);

// Reply texts: items separated by blanks, closed by CR LF.
std::string reply_of(const std::vector<std::string>& items);
// Five-digit items.
std::string words_reply(const std::vector<uint32_t>& values);
// Ten-digit items.
std::string values_reply(const std::vector<uint32_t>& values);
// Timer and counter items: state digit, current value, set value.
struct TimerItem {
    uint32_t state;
    uint32_t current;
    uint32_t set;
};
std::string timers_reply(const std::vector<TimerItem>& items);
// One digit per item, from a string of digits, first item first.
std::string bits_reply(const std::string& bits);
// The bits of `bytes`, least significant bit of the first byte first, as a
// string of '0' and '1'.
std::string bits_of(const std::vector<uint8_t>& bytes);

// Least significant byte first.
void append_le(std::vector<uint8_t>& bytes, uint32_t value, unsigned width);

}  // namespace kv::test
