// Replies damaged on the line, where what the driver does with them is not
// simply a failure:
//   - a data reply with one corrupted byte: a broken line end fails the
//     frame, a changed item (a non-digit, a word above 65535, a separator
//     that is not a blank) fails the read's check of the items, and either
//     way the command is sent again and the clean reply stored. The replies
//     carry no check sum, so only a digit changed into another digit with
//     the word still in range passes, and the read stores what the changed
//     text says;
//   - a close that fails after the data reply was taken: the request fails,
//     and the caller's buffer already holds that command's data.
#include <algorithm>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/reply_check_model.h"

namespace kv::test {
namespace {

// Two words: a reply of 13 bytes, two items, a separator and the line end.
constexpr uint32_t Words = 2;
constexpr size_t ItemLength = 5;
constexpr size_t Stride = ItemLength + 1;
constexpr uint64_t TimeoutUs = 1500 * 1000;

uint16_t decode_item(const std::string& text) {
    return static_cast<uint16_t>(std::stoul(text));
}

TEST_F(EndToEndTest, ACorruptedDataReplyIsSentForAgainUnlessADigitStaysADigitInRange) {
    unsigned refused_items = 0;
    unsigned broken_frames = 0;
    unsigned passed = 0;
    for (uint64_t fault_seed = 1; fault_seed <= 400; ++fault_seed) {
        SCOPED_TRACE("fault seed " + std::to_string(fault_seed));
        sim::Settings settings;
        settings.faults.seed = fault_seed;
        start(9600, settings);
        set_limits(1500, 2);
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
        size_t sent_index = 0;
        for (size_t i = 0; i < peer.events().size(); ++i) {
            const sim::Event& event = peer.events()[i];
            if (event.kind == sim::EventKind::Sent && event.fault.kind == sim::FaultKind::Corrupt) {
                sent = &event;
                sent_index = i;
            }
        }
        ASSERT_NE(sent, nullptr);
        ASSERT_EQ(sent->text.size(), Words * Stride + 1);
        size_t at = 0;
        while (at < sent->text.size() && sent->text[at] == sent->intended[at]) {
            ++at;
        }
        ASSERT_LT(at, sent->text.size()) << "the fault changed no byte";

        EXPECT_EQ(result, 1);
        EXPECT_TRUE(status_untouched());
        const uint8_t frame_only = judge_reply(sent->text, data_frame(sent->intended.size()));
        const uint8_t judged = judge_reply(sent->text, data_frame(sent->intended.size(), &WordItems));
        const auto commands = heard_commands();
        if (judged != 0) {
            // Refused and sent for again; the clean reply is stored.
            EXPECT_EQ(std::count(commands.begin(), commands.end(), "RDS DM00200 2"), 2);
            EXPECT_EQ(buffer.contents(), expected);
            const sim::Event* again = nullptr;
            for (size_t i = sent_index + 1; i < peer.events().size() && again == nullptr; ++i) {
                if (peer.events()[i].kind == sim::EventKind::Received &&
                    peer.events()[i].text.rfind("RDS", 0) == 0) {
                    again = &peer.events()[i];
                }
            }
            ASSERT_NE(again, nullptr);
            if (frame_only == 0) {
                // The frame was whole: no wait for the time-out.
                ++refused_items;
                EXPECT_LT(again->time_us - sent->time_us, TimeoutUs / 10);
            } else {
                ++broken_frames;
                EXPECT_GT(again->time_us - sent->time_us, TimeoutUs);
            }
            continue;
        }
        // Only a digit changed into another digit, the word still in range.
        ++passed;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "RDS DM00200 2"), 1);
        ASSERT_NE(at % Stride, ItemLength) << "a changed separator passed";
        EXPECT_TRUE(sent->text[at] >= '0' && sent->text[at] <= '9');
        const size_t item = at / Stride;
        const uint16_t value = decode_item(sent->text.substr(item * Stride, ItemLength));
        expected[2 * item] = static_cast<uint8_t>(value);
        expected[2 * item + 1] = static_cast<uint8_t>(value >> 8);
        EXPECT_EQ(buffer.contents(), expected)
            << "byte " << at << " became " << static_cast<int>(sent->text[at]);
    }
    // The seeds reach every way (327 refused items, 70 broken frames, 3
    // digits changed into digits), so that each branch above is tried.
    EXPECT_GT(refused_items, 0u);
    EXPECT_GT(broken_frames, 0u);
    EXPECT_GT(passed, 0u);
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
