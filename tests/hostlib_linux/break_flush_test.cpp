// The break of the driver's link setup and the two flushes after a failed
// write.
#include <thread>

#include "open_pty_port.h"

namespace kv::test {
namespace {

using BreakAndFlush = OpenPtyPort;

// How long the break lasts: two 10-bit characters at the port's rate
// (at least 2 ms), or the settings' break_ms. A pseudo-terminal has no
// break of its own, so the call holds the line at the break rate itself.
struct BreakCase {
    uint32_t rate;     // the line's rate when the break is sent
    uint8_t break_ms;  // from the settings; 0 = the default
    double expected_ms;
};
constexpr BreakCase BreakCases[] = {
    {600, 0, 33.3},                    // the driver's break rate
    {300, 0, 66.7},   {9600, 0, 2.1},  // two characters would be 2.08 ms
    {115200, 0, 2.0},                  // at least 2 ms
    {600, 5, 5.0},    {115200, 250, 250.0},
};

TEST_F(BreakAndFlush, ABreakHoldsTheLineForItsLengthThenTheLineWorks) {
    for (const BreakCase& c : BreakCases) {
        SCOPED_TRACE(testing::Message() << c.rate << " baud, break_ms " << int(c.break_ms));
        PelkorPortSettings settings = default_settings();
        settings.break_ms = c.break_ms;
        open_with(settings);
        CommConfig config{};
        ASSERT_EQ(COMM_GetConfig(handle_, &config), 0);
        config.baud_rate = c.rate;
        ASSERT_EQ(COMM_SetConfig(handle_, &config), 0) << pelkor_last_error();
        const uint64_t start = now_ns();
        COMM_sendBREAK(handle_);
        const double elapsed_ms = double(now_ns() - start) / 1e6;
        std::printf("break at %u baud, break_ms %d: %.2f ms\n", c.rate, int(c.break_ms), elapsed_ms);
        EXPECT_GE(elapsed_ms, c.expected_ms - 0.1);
        EXPECT_LT(elapsed_ms, c.expected_ms + 40.0);
        config.baud_rate = 9600;
        ASSERT_EQ(COMM_SetConfig(handle_, &config), 0);
        // the line still works both ways
        uint32_t written = 0;
        ASSERT_EQ(COMM_WriteData(handle_, "CR\r\n", 4, &written, 500), 0);
        EXPECT_EQ(pty().read_master(4, 300), "CR\r\n");
        pty().write_master("CC\r\n");
        EXPECT_EQ(read_port(4, 1000), "CC\r\n");
    }
}

TEST_F(BreakAndFlush, FlushZeroDropsInputNotYetRead) {
    pty().write_master("stale reply");
    // let the bytes reach the slave's input queue
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(COMM_Flush(handle_, 0), 0) << pelkor_last_error();
    EXPECT_EQ(read_port(1, 50), "");
    pty().write_master("CC\r\n");
    EXPECT_EQ(read_port(4, 1000), "CC\r\n");
}

TEST_F(BreakAndFlush, FlushOneLeavesInputAndTheLineUsable) {
    // A pty hands written bytes straight to the master, so it has no output
    // queue to drop; what must hold is that input survives an output flush.
    pty().write_master("CC\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(COMM_Flush(handle_, 1), 0) << pelkor_last_error();
    EXPECT_EQ(read_port(4, 1000), "CC\r\n");
    uint32_t written = 0;
    ASSERT_EQ(COMM_WriteData(handle_, "CQ\r\n", 4, &written, 500), 0);
    EXPECT_EQ(pty().read_master(4, 300), "CQ\r\n");
}

TEST_F(BreakAndFlush, OtherFlushSelectorsAreRefusedAndDropNothing) {
    pty().write_master("CF\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int32_t selector : {2, 3, -1, 0x7FFFFFFF, int32_t(0x80000000)}) {
        EXPECT_NE(COMM_Flush(handle_, selector), 0) << selector;
    }
    EXPECT_EQ(read_port(4, 1000), "CF\r\n");
}

}  // namespace
}  // namespace kv::test
