// The longest exchange of a request, as the driver cuts it into commands
// and as each device's reply items are long, and the time-out it needs:
// what kvhost's warning and time-out message rest on.
#include "client/request_timing.h"

#include <gtest/gtest.h>

#include "address_of.h"

namespace kvclient {
namespace {

// The read command (24 characters at most) and the reply of its longest
// command: items x item length + 1.
struct ReadExchange {
    const char* address;
    TimerView view;
    uint32_t count;
    uint32_t characters;
};

const ReadExchange read_exchanges[] = {
    {"DM100", TimerView::Value, 1, 24 + 7},
    {"DM100", TimerView::Value, 50, 24 + 48 * 6 + 1},  // commands of 48 and 2
    {"T0", TimerView::Value, 48, 24 + 48 * 24 + 1},    // 1153: the longest reply there is
    {"T0", TimerView::Value, 100, 24 + 48 * 24 + 1},
    {"AT0", TimerView::Value, 2, 24 + 2 * 11 + 1},
    {"ZD1", TimerView::Value, 30, 24 + 24 * 11 + 1},  // 60 words: 24 registers a command
    {"ZD1", TimerView::Value, 1, 24 + 1 * 11 + 1},
    {"MR1203", TimerView::Value, 100, 24 + 64 * 2 + 1},  // 7 words of bits, 64 a command
    {"MR1203", TimerView::Value, 1, 24 + 2 + 1},
    {"B0", TimerView::Value, 100, 24 + 48 * 2 + 1},
    {"T5", TimerView::Contact, 20, 24 + 8 * 24 + 1},  // contacts: 8 a command
    {"DM100.3", TimerView::Value, 1, 24 + 7},
};

TEST(RequestTiming, LongestReadExchangeFollowsTheCommandLimits) {
    for (const ReadExchange& expected : read_exchanges) {
        SCOPED_TRACE(std::string(expected.address) + " " + std::to_string(expected.count));
        ReadPlan plan;
        ASSERT_TRUE(
            plan_read(address_of(expected.address, expected.view), expected.count, Format::Unsigned, plan)
                .ok);
        EXPECT_EQ(longest_exchange(plan), expected.characters);
    }
}

TEST(RequestTiming, LongestWriteAndForceExchanges) {
    WritePlan words;
    ASSERT_TRUE(
        plan_write(address_of("DM100"), std::vector<std::string>(10, "1"), Format::Unsigned, words).ok);
    EXPECT_EQ(longest_exchange(words), 24u + 8 * 6 + 4);  // 8 values a command
    WritePlan set_values;
    ASSERT_TRUE(plan_write(address_of("PT5"), {"1", "2", "3"}, Format::Unsigned, set_values).ok);
    EXPECT_EQ(longest_exchange(set_values), 24u + 3 * 11 + 4);

    ForcePlan relay;
    ASSERT_TRUE(plan_force(address_of("MR1203"), true, relay).ok);
    EXPECT_EQ(longest_exchange(relay), 16u + 4);
    ForcePlan word_bit;
    ASSERT_TRUE(plan_force(address_of("DM100.3", TimerView::Contact), true, word_bit).ok);
    EXPECT_EQ(longest_exchange(word_bit), 24u + 6 + 4);  // the write-back of the word
}

TEST(RequestTiming, NeededTimeOutAtTheRateAndFraming) {
    ConnectionOptions connection;
    // 1177 characters of 11 bits at 9600: 1349 ms, a tenth more and 50 ms.
    EXPECT_EQ(needed_timeout(connection, 1177), 1349u + 134 + 50);
    connection.framing = LineFraming{8, 'N', 1};
    EXPECT_EQ(needed_timeout(connection, 1177), 1227u + 122 + 50);
    connection.framing.reset();
    // Above 9600 the speed change at 9600 can be the longer exchange.
    connection.baud = 115200;
    EXPECT_EQ(needed_timeout(connection, 31), 12u + 1 + 50);

    connection.baud = 9600;
    connection.timeout_ms = 1533;
    EXPECT_EQ(short_timeout_warning(connection, 1533, "--timeout"), "");
    connection.timeout_ms = 1532;
    EXPECT_NE(short_timeout_warning(connection, 1533, "--timeout").find("(about 1533 ms)"),
              std::string::npos);

    connection.baud = 4800;
    EXPECT_NE(timeout_explanation(connection, 200, "--timeout")
                  .find("the controller's port must be set to 4800 baud"),
              std::string::npos);
    connection.baud = 9600;
    EXPECT_EQ(timeout_explanation(connection, 200, "--timeout").find("must be set"), std::string::npos);
}

}  // namespace
}  // namespace kvclient
