// Every device code, every data type and counts around the command limits:
// whatever the controller answers, a read stores nothing outside the count
// elements of the request's data type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "tests/operations_read/read_fixture.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {
namespace {

enum class Answers { Sound, Garbage };

// The item texts the controller answers a read of `code` with, written out
// here from the reply layout: a state digit, a five-digit word, a ten-digit
// value, or a timer/counter item of a state digit and two ten-digit values.
enum class ItemShape { Digit, Word, Value, TimerItem };

ItemShape shape_of(uint16_t code) {
    if ((code >= 18 && code <= 21) || (code >= 128 && code <= 131) || code == 138) {
        return ItemShape::Digit;
    }
    if (code == 6 || code == 16) {
        return ItemShape::Value;
    }
    if ((code >= 7 && code <= 13) || (code >= 132 && code <= 134)) {
        return ItemShape::TimerItem;
    }
    return ItemShape::Word;
}

// Answers the bracket and every read command with a reply of exactly the
// length the driver expects, ending in CR LF (a command of no items gets
// its LF alone). The body is either sound items of the device's layout with
// varied values, which every read takes and decodes, or any bytes at all,
// which the read must refuse without storing a byte. (A garbage body never
// begins with "E", which would make it an error reply.) Keeps no record of
// what it heard, so that requests of many thousands of commands stay cheap.
class ReplyingController : public Peer {
  public:
    ReplyingController(Answers answers, uint16_t code) : answers_(answers), shape_(shape_of(code)) {}

    void on_write(const uint8_t* data, uint32_t length, uint32_t /*baud*/, uint64_t /*now_us*/) override {
        const std::string text(reinterpret_cast<const char*>(data), length);
        next_ = 0;
        if (text == "CR\r\n") {
            reply_ = "CC\r\n";
        } else if (text == "CQ\r\n") {
            reply_ = "CF\r\n";
        } else if (text.rfind("RD", 0) == 0) {
            ++read_commands;
            data_reply(static_cast<uint32_t>(link_state.expected_reply_length));
        } else {
            reply_.clear();
        }
    }

    std::optional<uint8_t> next_byte(uint32_t /*baud*/, uint64_t /*now_us*/) override {
        if (next_ < reply_.size()) {
            return static_cast<uint8_t>(reply_[next_++]);
        }
        return std::nullopt;
    }

    uint64_t read_commands = 0;

  private:
    uint32_t next_random() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }

    std::string sound_item() {
        char text[32];
        switch (shape_) {
            case ItemShape::Digit:
                std::snprintf(text, sizeof text, "%u", (next_random() >> 16) & 1u);
                break;
            case ItemShape::Word:
                std::snprintf(text, sizeof text, "%05u", next_random() >> 16);
                break;
            case ItemShape::Value:
                std::snprintf(text, sizeof text, "%010u", next_random());
                break;
            case ItemShape::TimerItem: {
                const unsigned state = (next_random() >> 16) & 1u;
                const unsigned current = next_random();
                std::snprintf(text, sizeof text, "%u,%010u,%010u", state, current, next_random());
                break;
            }
        }
        return text;
    }

    void data_reply(uint32_t length) {
        reply_.clear();
        if (answers_ == Answers::Sound) {
            while (reply_.size() + 2 < length) {
                if (!reply_.empty()) {
                    reply_.push_back(' ');
                }
                reply_ += sound_item();
            }
        } else {
            for (uint32_t index = 0; index + 2 < length; ++index) {
                char ch = static_cast<char>(next_random() >> 24);
                if (index == 0 && ch == 'E') {
                    ch = 'e';
                }
                reply_.push_back(ch);
            }
        }
        if (length >= 2) {
            reply_.push_back('\r');
        }
        reply_.push_back('\n');
    }

    Answers answers_;
    ItemShape shape_;
    std::string reply_;
    size_t next_ = 0;
    uint32_t state_ = 12345;
};

// The caller's bytes for count elements of each data type 0 to 8:
// (count x multiplier + divisor - 1) / divisor; invalid types have none.
struct ElementSize {
    uint32_t multiplier;
    uint32_t divisor;
};
constexpr ElementSize element_sizes[] = {{0, 1}, {1, 8}, {2, 1}, {4, 1}, {2, 1},
                                         {1, 1}, {0, 1}, {8, 1}, {0, 1}};

size_t element_bytes(uint8_t data_type, uint32_t count) {
    const ElementSize& size = element_sizes[data_type];
    return (count * size.multiplier + size.divisor - 1) / size.divisor;
}

// Keeps the host's log short: a request of 131070 commands would otherwise
// log millions of entries. Runs between two host calls, after every reply.
void forget_host_log(PacketTrace* /*trace*/) {
    virtual_host().clear_log();
}

class ReadBoundsSweep : public ::testing::TestWithParam<uint16_t> {};

TEST_P(ReadBoundsSweep, StoresOnlyWithinTheRequestedElements) {
    const uint16_t code = GetParam();
    const uint16_t counts[] = {0, 1, 2, 3, 8, 9, 47, 48, 49, 64, 65, 97, 65535};
    for (Answers answers : {Answers::Sound, Answers::Garbage}) {
        SCOPED_TRACE(answers == Answers::Sound ? "sound items" : "garbage");
        reset_link_state_for_tests();
        VirtualHost& host = virtual_host();
        host.reset();
        host.set_poll_limit(UINT64_MAX);
        ReplyingController controller(answers, code);
        host.attach(&controller);
        link_state.trace_callback = &forget_host_log;

        for (uint8_t data_type = 0; data_type <= 8; ++data_type) {
            for (uint16_t count : counts) {
                SCOPED_TRACE("data type " + std::to_string(data_type) + ", count " + std::to_string(count));
                IoArg io_arg{};
                io_arg.tag = Tag;
                io_arg.device_code = code;
                kv1000_set_io_arg_address(&io_arg, 100);
                io_arg.bit = 3;
                GuardedBuffer buffer(element_bytes(data_type, count));
                IoRequest request{};
                request.io_arg = &io_arg;
                request.data_type = data_type;
                request.count = count;
                request.data = buffer.data();
                request.timeout_ms = 2000;  // the longest reply at 9600, with room
                request.retry_limit = 1;
                StatusReply status = StatusMarker;
                const uint64_t commands_before = controller.read_commands;

                const int32_t result = read_command(Port, &request, &status);

                EXPECT_TRUE(buffer.guards_intact()) << "a byte outside the requested elements was written";
                const uint64_t commands = controller.read_commands - commands_before;
                if (result == 1) {
                    EXPECT_EQ(status.code, StatusMarker.code);
                    EXPECT_GT(commands, 0u);
                } else if (commands == 0) {
                    // A refusal before any command.
                    EXPECT_EQ(status.code, 7);
                    EXPECT_EQ(status.tag, Tag);
                    EXPECT_TRUE(buffer.untouched());
                } else {
                    // Garbage is refused in the first command's reply, and
                    // nothing of it reaches the buffer.
                    EXPECT_EQ(answers, Answers::Garbage);
                    EXPECT_EQ(status.code, 2);
                    EXPECT_EQ(status.tag, Tag);
                    EXPECT_EQ(commands, 1u);
                    EXPECT_TRUE(buffer.untouched());
                }
                if (answers == Answers::Garbage && count > 0) {
                    EXPECT_EQ(result, 0) << "a garbage reply was taken";
                }
            }
        }
        host.attach(nullptr);
    }
    link_state.trace_callback = nullptr;
}

std::vector<uint16_t> sweep_codes() {
    std::vector<uint16_t> codes;
    for (uint16_t code = 0; code <= 21; ++code) {
        codes.push_back(code);
    }
    for (uint16_t code = 128; code <= 138; ++code) {
        codes.push_back(code);
    }
    for (uint16_t code : {22, 127, 139, 255, 0xFFFF}) {
        codes.push_back(code);
    }
    return codes;
}

INSTANTIATE_TEST_SUITE_P(EveryDeviceCode, ReadBoundsSweep, ::testing::ValuesIn(sweep_codes()),
                         [](const ::testing::TestParamInfo<uint16_t>& param) {
                             return "code_" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace kv::test
