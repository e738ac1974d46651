// The driver's clock and pause, and the blocking port calls under a storm
// of signals.
#include <time.h>

#include <chrono>

#include "open_pty_port.h"
#include "signal_storm.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

// The result keeps fractions of a millisecond: 2,500,000 ns gives 2.5.
double ms_since(uint64_t start) {
    return double(now_ns() - start) / 1e6;
}

// The stamp is bracketed by two clock readings, each cut to whole milliseconds and then to 32
// bits, so it must fall between them and share their time base.
TEST(Clock, TimeStampIsMonotonicMillisecondsWrappingAt32Bits) {
    const uint64_t before = now_ns() / 1'000'000;
    const uint32_t stamp = sc_getTimeStamp();
    const uint64_t after = now_ns() / 1'000'000;
    EXPECT_GE(stamp, uint32_t(before));
    EXPECT_LE(stamp, uint32_t(after));
    const uint32_t start = sc_getTimeStamp();
    sc_sleep(30);
    // Unsigned subtraction stays right across a wrap: from 0xFFFFFFF0 to 0x0000000E is 30.
    const uint32_t elapsed = sc_getTimeStamp() - start;
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 60u);
}

TEST(Clock, SleepOfZeroReturnsAtOnce) {
    const uint64_t start = now_ns();
    sc_sleep(0);
    EXPECT_LT(ms_since(start), 5.0);
}

TEST(Clock, SleepLastsItsTimeThroughSignals) {
    SignalStorm storm(2ms);
    const uint64_t start = now_ns();
    sc_sleep(100);
    const double elapsed = ms_since(start);
    // Without this count the time limits would prove nothing about signals. A sleep cut short by
    // one falls below 100 ms, and one begun afresh after each signal runs past 150 ms.
    EXPECT_GT(SignalStorm::count(), 10) << "the signals did not reach the sleeping thread";
    EXPECT_GE(elapsed, 100.0);
    EXPECT_LT(elapsed, 150.0);
}

using PortUnderSignals = OpenPtyPort;

TEST_F(PortUnderSignals, ABlockedWriteKeepsItsTimeOut) {
    // 1 MiB with nobody reading the master keeps the write blocked until its time-out.
    const std::string bytes(1 << 20, 'x');
    SignalStorm storm(2ms);
    uint32_t written = 0;
    const uint64_t start = now_ns();
    EXPECT_NE(COMM_WriteData(handle_, bytes.data(), uint32_t(bytes.size()), &written, 150), 0);
    const double elapsed = ms_since(start);
    EXPECT_GT(SignalStorm::count(), 10);
    EXPECT_GE(elapsed, 150.0);
    EXPECT_LT(elapsed, 300.0);
    // The count reported must match what reached the master, even when signals interrupt the
    // write.
    EXPECT_EQ(pty().drain_master(200).size(), written);
}

TEST_F(PortUnderSignals, ReadsStayQuietAndLoseNoByte) {
    SignalStorm storm(500us);
    for (int i = 0; i < 50; ++i) {
        uint8_t byte = 0;
        // Preset to 9 so that a call which leaves the count unset is noticed.
        uint32_t received = 9;
        ASSERT_EQ(COMM_ReadData(handle_, &byte, 1, &received), 0) << pelkor_last_error();
        ASSERT_EQ(received, 0u);
    }
    const std::string bytes = every_byte_value();
    pty().write_master(bytes);
    EXPECT_EQ(read_port(bytes.size(), 2000), bytes);
    EXPECT_GT(SignalStorm::count(), 10);
}

TEST_F(PortUnderSignals, ABreakIsHeldItsFullTime) {
    PelkorPortSettings settings = default_settings();
    settings.break_ms = 250;
    open_with(settings);
    SignalStorm storm(2ms);
    const uint64_t start = now_ns();
    COMM_sendBREAK(handle_);
    const double elapsed = ms_since(start);
    EXPECT_GT(SignalStorm::count(), 10);
    // Allows 1 ms below the 250 ms set above.
    EXPECT_GE(elapsed, 249.0);
    EXPECT_LT(elapsed, 350.0);
}

}  // namespace
}  // namespace kv::test
