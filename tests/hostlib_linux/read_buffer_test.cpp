// COMM_ReadData serves the driver's byte-at-a-time receiver from what one
// read() took off the line, never waiting for more than has arrived.
#include <chrono>
#include <thread>

#include "open_pty_port.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using ReadBuffer = OpenPtyPort;

TEST_F(ReadBuffer, BytesArrivingOneAtATimeAreEachHandedOutWithoutWaitingForMore) {
    const std::string bytes = "RDS reply\r\n";
    for (char byte : bytes) {
        pty().write_master(std::string(1, byte));
        const uint64_t sent = now_ns();
        const std::string got = read_port(1, 500);
        const double latency_ms = double(now_ns() - sent) / 1e6;
        ASSERT_EQ(got, std::string(1, byte));
        EXPECT_LT(latency_ms, 20.0);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(read_port(1, 20), "");
}

TEST_F(ReadBuffer, ABurstIsHandedOutInOrderAtAnySizeAsked) {
    // Longer than the library's buffer, so it takes several reads.
    std::string bytes;
    for (int i = 0; i < 5; ++i) {
        bytes += every_byte_value();
    }
    pty().write_master(bytes);
    std::this_thread::sleep_for(30ms);
    std::string got;
    const uint32_t sizes[] = {1, 7, 1, 300, 2, 64};
    for (size_t i = 0; got.size() < bytes.size() && i < 10000; ++i) {
        uint8_t chunk[300];
        const uint32_t size = sizes[i % std::size(sizes)];
        uint32_t received = 0;
        ASSERT_EQ(COMM_ReadData(handle_, chunk, size, &received), 0) << pelkor_last_error();
        ASSERT_LE(received, size);
        got.append(reinterpret_cast<const char*>(chunk), received);
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(ReadBuffer, AReadAsksForMoreThanHasArrivedAndGetsWhatIsThere) {
    pty().write_master("CC\r\n");
    std::this_thread::sleep_for(20ms);
    uint8_t chunk[64] = {};
    uint32_t received = 0;
    const uint64_t start = now_ns();
    ASSERT_EQ(COMM_ReadData(handle_, chunk, sizeof chunk, &received), 0);
    EXPECT_LT(now_ns() - start, 5'000'000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk), received), "CC\r\n");
}

TEST_F(ReadBuffer, BytesAlreadyTakenFromTheLineSurviveTheHangUpThatFollows) {
    // The burst goes into the library's buffer in one read; the device then
    // goes, and what it had sent is still handed out before the failure.
    pty().write_master("OK\r\nCF\r\n");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_port(1, 500), "O");
    pty().close_master();
    EXPECT_EQ(read_port(7, 500), "K\r\nCF\r\n");
    uint8_t byte = 0;
    uint32_t received = 9;
    EXPECT_EQ(COMM_ReadData(handle_, &byte, 1, &received), EIO);
}

TEST_F(ReadBuffer, FlushOfTheInputAlsoDropsWhatTheLibraryHasBuffered) {
    pty().write_master("E1\r\nstale");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(read_port(1, 500), "E");  // the rest now waits in the library
    EXPECT_EQ(COMM_Flush(handle_, 0), 0) << pelkor_last_error();
    EXPECT_EQ(read_port(1, 30), "");
    pty().write_master("CC\r\n");
    EXPECT_EQ(read_port(4, 500), "CC\r\n");
    // an output flush leaves it
    pty().write_master("OK\r\n");
    EXPECT_EQ(read_port(1, 500), "O");
    EXPECT_EQ(COMM_Flush(handle_, 1), 0);
    EXPECT_EQ(read_port(3, 500), "K\r\n");
}

}  // namespace
}  // namespace kv::test
