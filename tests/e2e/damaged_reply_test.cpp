// Replies damaged on the line, where what the driver does with them is not
// simply a failure:
//   - a data reply with one corrupted byte: the frame check looks only at
//     the reply's length and its closing CR LF, and the replies carry no
//     check sum, so a byte changed anywhere else passes and the read stores
//     what the changed text decodes to;
//   - a close that fails after the data reply was taken: the request fails,
//     and the caller's buffer already holds that command's data.
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/reply_check_model.h"

namespace kv::test {
namespace {

// Two words: a reply of 13 bytes, two items, a separator and the line end.
constexpr uint32_t Words = 2;
constexpr size_t ItemLength = 5;
constexpr size_t Stride = ItemLength + 1;

// The documented digit rule: up to '9' a character counts ch - '0', above
// it ch - 55; value = value x 10 + digit, in 32 bits.
uint16_t decode_item(const std::string& text) {
    uint32_t value = 0;
    for (const char ch : text) {
        const uint32_t code = static_cast<unsigned char>(ch);
        value = value * 10u + (code <= '9' ? code - '0' : code - 55u);
    }
    return static_cast<uint16_t>(value);
}

TEST_F(EndToEndTest, ACorruptedByteOfADataReplyIsCaughtOnlyInItsLineEnd) {
    for (uint64_t fault_seed = 1; fault_seed <= 40; ++fault_seed) {
        SCOPED_TRACE("fault seed " + std::to_string(fault_seed));
        sim::Settings settings;
        settings.faults.seed = fault_seed;
        start(9600, settings);
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < Words; ++i) {
            const uint16_t value = static_cast<uint16_t>(i * 1361u + 7u);
            memory().set(sim::Device::DM, 200 + i, value);
            expected.push_back(static_cast<uint8_t>(value));
            expected.push_back(static_cast<uint8_t>(value >> 8));
        }
        peer.simulator().force_faults({sim::FaultKind::None}, 1);
        peer.simulator().force_faults({sim::FaultKind::Corrupt}, 1);
        set_request({0, 200, 0, 2, static_cast<uint16_t>(Words), 0});
        const int32_t result = read();

        const sim::Event* sent = nullptr;
        for (const sim::Event& event : peer.events()) {
            if (event.kind == sim::EventKind::Sent && event.fault.kind == sim::FaultKind::Corrupt) {
                sent = &event;
            }
        }
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->text.size(), Words * Stride + 1);
        size_t at = 0;
        while (at < sent->text.size() && sent->text[at] == sent->intended[at]) {
            ++at;
        }
        ASSERT_LT(at, sent->text.size()) << "the fault changed no byte";

        if (judge_reply(sent->text, data_frame(sent->intended.size())) != 0) {
            EXPECT_GE(at, sent->text.size() - 2) << "only the line end is checked";
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(status_is(2));
            EXPECT_EQ(buffer.contents(), std::vector<uint8_t>(Words * 2, GuardedBuffer::Marker));
            continue;
        }
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(status_untouched());
        const size_t item = at / Stride;
        if (at % Stride != ItemLength) {
            // A changed character of an item: that word is what the changed
            // text decodes to.
            const uint16_t value = decode_item(sent->text.substr(item * Stride, ItemLength));
            expected[2 * item] = static_cast<uint8_t>(value);
            expected[2 * item + 1] = static_cast<uint8_t>(value >> 8);
        }
        // A changed separator is not read at all.
        EXPECT_EQ(buffer.contents(), expected)
            << "byte " << at << " became " << static_cast<int>(sent->text[at]);
    }
}

// The data reply is decoded as soon as it is complete, before the close;
// when the close then gets no answer the request ends on a time-out, with
// the data of its one command in the caller's buffer.
TEST_F(EndToEndTest, AFailedCloseLeavesTheCommandsDataStored) {
    memory().set(sim::Device::DM, 300, 0x1234);
    peer.simulator().force_faults({sim::FaultKind::None}, 2);
    peer.simulator().force_faults({sim::FaultKind::Drop}, 1);
    set_request({0, 300, 0, 2, 1, 0});
    EXPECT_EQ(read(), 0);
    EXPECT_TRUE(status_is(3));
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{0x34, 0x12}));
    EXPECT_THAT(line_from(1), ::testing::ElementsAreArray({"heard 9600 CR", "sent 9600 CC\r\n",
                                                           "heard 9600 RD DM00300", "sent 9600 04660\r\n",
                                                           "heard 9600 CQ", "sent 9600  fault=drop"}));
}

}  // namespace
}  // namespace kv::test
