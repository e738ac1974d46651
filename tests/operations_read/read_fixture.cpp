#include "tests/operations_read/read_fixture.h"

#include <cstdio>
#include <ostream>

#include "link/link_state.h"
#include "tests/support/host_calls.h"
#include "tests/support/link_start.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {

void PrintTo(const HeardRead& read, std::ostream* out) {
    *out << "{" << ::testing::PrintToString(read.command) << ", " << read.expected_length << "}";
}

const std::vector<std::string> SetUpAt9600 = set_up_at(9600);

// May run again within a test for another table row. It clears neither reads nor the queued
// replies, so the caller must do that.
void ReadTest::SetUp() {
    start_fresh(host, controller);
    controller.on_read([this](const std::string& command) {
        reads.push_back(HeardRead{command, link_state.expected_reply_length});
        if (next_reply_ < replies_.size()) {
            return Reply(replies_[next_reply_++]);
        }
        // A command beyond the queue is still recorded but gets no answer.
        return Reply::silence();
    });
    io_arg.tag = Tag;
    request.io_arg = &io_arg;
    // Long enough for the longest reply at 9600 (1153 bytes, about 1.2 s).
    set_link_limits(2000, 1);
}

void ReadTest::TearDown() {
    EXPECT_THAT(controller.unmet(), ::testing::IsEmpty()) << "scripted steps never reached";
    // Catches a driver that sends too few commands: two replies queued and one asked for leaves 1
    // against 2.
    EXPECT_EQ(next_reply_, replies_.size()) << "read replies never asked for";
    EXPECT_TRUE(buffer.guards_intact()) << "a byte outside the caller's buffer was written";
    expect_port_on_every_call(host, Port);
}

void ReadTest::set_request(uint16_t code, uint32_t address, uint16_t bit, uint8_t data_type, uint16_t count,
                           size_t buffer_size) {
    io_arg.device_code = code;
    kv1000_set_io_arg_address(&io_arg, address);
    io_arg.bit = bit;
    request.data_type = data_type;
    request.offset = 0;
    request.count = count;
    buffer.resize(buffer_size);
    request.data = buffer.data();
}

void ReadTest::set_link_limits(uint16_t timeout_ms, uint8_t retry_limit, uint8_t post_delay_ms) {
    request.timeout_ms = timeout_ms;
    request.retry_limit = retry_limit;
    request.post_delay_ms = post_delay_ms;
}

void ReadTest::answer_reads(std::vector<std::string> replies) {
    replies_ = std::move(replies);
    next_reply_ = 0;
}

void ReadTest::expect_transcript(const std::vector<std::string>& expected) {
    EXPECT_TRUE(transcript_matches(host.transcript(), expected));
}

std::vector<std::string> bracket(const std::string& command, const std::string& reply, uint32_t rate) {
    return bracket_lines(command, reply, rate);
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::string reply_of(const std::vector<std::string>& items) {
    std::string text;
    for (size_t index = 0; index < items.size(); ++index) {
        text += items[index];
        // Two five-digit items give 5 + 1 + 5 + 2 = 13 characters. An empty list gives an empty
        // text, without a line end.
        text += index + 1 < items.size() ? " " : "\r\n";
    }
    return text;
}

namespace {

std::string digits(uint32_t value, int width) {
    char text[16];
    // The width is a minimum: 7 at width 5 gives 00007, but 123456 keeps its six digits.
    std::snprintf(text, sizeof text, "%0*u", width, value);
    return text;
}

}  // namespace

std::string words_reply(const std::vector<uint32_t>& values) {
    std::vector<std::string> items;
    for (uint32_t value : values) {
        items.push_back(digits(value, 5));
    }
    return reply_of(items);
}

std::string values_reply(const std::vector<uint32_t>& values) {
    std::vector<std::string> items;
    for (uint32_t value : values) {
        items.push_back(digits(value, 10));
    }
    return reply_of(items);
}

std::string timers_reply(const std::vector<TimerItem>& timers) {
    std::vector<std::string> items;
    for (const TimerItem& timer : timers) {
        items.push_back(digits(timer.state, 1) + "," + digits(timer.current, 10) + "," +
                        digits(timer.set, 10));
    }
    return reply_of(items);
}

std::string bits_reply(const std::string& bits) {
    std::vector<std::string> items;
    for (char bit : bits) {
        items.emplace_back(1, bit);
    }
    return reply_of(items);
}

std::string bits_of(const std::vector<uint8_t>& bytes) {
    std::string bits;
    for (uint8_t byte : bytes) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            // The byte 0x05 becomes "10100000".
            bits += ((byte >> bit) & 1u) != 0 ? '1' : '0';
        }
    }
    return bits;
}

// 300 at width 2 appends 0x2C, 0x01. The width must not exceed 4, since a shift by 32 is
// undefined.
void append_le(std::vector<uint8_t>& bytes, uint32_t value, unsigned width) {
    for (unsigned index = 0; index < width; ++index) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * index)));
    }
}

}  // namespace kv::test
