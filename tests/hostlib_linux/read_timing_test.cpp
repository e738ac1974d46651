// COMM_ReadData on a quiet line: the driver's receiver calls it in a loop
// until its time-out, so an empty read must wait a little (no busy loop)
// but never long (the time-out stays accurate).
#include <algorithm>
#include <thread>

#include "open_pty_port.h"

namespace kv::test {
namespace {

using ReadTiming = OpenPtyPort;

// Bounds the average wait from both sides: 200 polls at 1 to 6 ms each should take between 200 and
// 1200 ms in all.
TEST_F(ReadTiming, EmptyPollsWaitAFewMillisecondsAndCostLittleCpu) {
    constexpr int Polls = 200;
    uint64_t longest = 0;
    const uint64_t wall_start = now_ns();
    const uint64_t cpu_start = thread_cpu_ns();
    for (int i = 0; i < Polls; ++i) {
        const uint64_t start = now_ns();
        uint8_t byte = 0;
        // Starts non-zero, so the check for 0 below proves that the call wrote the count.
        uint32_t received = 9;
        ASSERT_EQ(COMM_ReadData(handle_, &byte, 1, &received), 0) << pelkor_last_error();
        ASSERT_EQ(received, 0u);
        longest = std::max(longest, now_ns() - start);
    }
    const double wall_ms = double(now_ns() - wall_start) / 1e6;
    const double cpu_ms = double(thread_cpu_ns() - cpu_start) / 1e6;
    RecordProperty("wall_ms", std::to_string(wall_ms));
    RecordProperty("cpu_ms", std::to_string(cpu_ms));
    std::printf("%d empty polls: %.1f ms wall (%.2f ms each, longest %.2f ms), %.2f ms CPU\n", Polls, wall_ms,
                wall_ms / Polls, double(longest) / 1e6, cpu_ms);
    EXPECT_GE(wall_ms / Polls, 1.0) << "an empty poll returns at once: the receiver would spin";
    EXPECT_LE(wall_ms / Polls, 6.0) << "an empty poll waits too long for the receiver's time-out";
    // A single poll may take up to 50 ms, far more than the average allows, which leaves room for
    // a scheduling delay.
    EXPECT_LT(longest, 50'000'000u);
    // Separates sleeping from spinning: over 400 ms of wall time, less than 40 ms of CPU may be
    // used.
    EXPECT_LT(cpu_ms, wall_ms * 0.1);
}

TEST_F(ReadTiming, AByteArrivingDuringTheWaitIsTakenPromptly) {
    uint64_t sent_at = 0;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Taken before the write, so the measured delay includes the write itself and cannot come
        // out negative.
        sent_at = now_ns();
        pty().write_master("C");
    });
    uint8_t byte = 0;
    uint32_t received = 0;
    const uint64_t deadline = now_ns() + 2'000'000'000;
    while (received == 0 && now_ns() < deadline) {
        ASSERT_EQ(COMM_ReadData(handle_, &byte, 1, &received), 0);
    }
    // Taken before the join, so the peer's exit does not count as latency. sent_at is a plain
    // variable and is read only after the join.
    const uint64_t got_at = now_ns();
    peer.join();
    ASSERT_EQ(received, 1u);
    EXPECT_EQ(byte, 'C');
    EXPECT_LT(got_at - sent_at, 20'000'000u);
}

}  // namespace
}  // namespace kv::test
