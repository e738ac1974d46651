// Bytes through an opened port in both directions, a write that cannot
// finish in time, and a peer that hangs up.
#include <atomic>
#include <thread>

#include "open_pty_port.h"

namespace kv::test {
namespace {

using DataTransfer = OpenPtyPort;

TEST_F(DataTransfer, WriteDataSendsEveryByteValueUnchanged) {
    const std::string bytes = every_byte_value() + "CR\r\n";
    uint32_t written = 0;
    ASSERT_EQ(COMM_WriteData(handle_, bytes.data(), uint32_t(bytes.size()), &written, 500), 0)
        << pelkor_last_error();
    EXPECT_EQ(written, bytes.size());
    // Asking for one byte more than was sent brings a surplus byte to light, such as a carriage
    // return added by the terminal's output processing.
    EXPECT_EQ(pty().read_master(bytes.size() + 1, 300), bytes);
}

TEST_F(DataTransfer, ReadDataTakesEveryByteValueOneByOne) {
    const std::string bytes = every_byte_value() + "CC\r\n";
    pty().write_master(bytes);
    EXPECT_EQ(read_port(bytes.size(), 2000), bytes);
    // and nothing more comes
    EXPECT_EQ(read_port(1, 20), "");
}

TEST_F(DataTransfer, ReadDataHandsOverWhatIsThereUpToTheSize) {
    pty().write_master("OK\r\n");
    uint8_t buffer[16] = {};
    std::string got;
    const uint64_t deadline = now_ns() + 1'000'000'000;
    // A successful read may hand over none, some or all of the four bytes, so the pieces are
    // collected until four are there or one second has passed.
    while (got.size() < 4 && now_ns() < deadline) {
        uint32_t received = 0;
        ASSERT_EQ(COMM_ReadData(handle_, buffer, sizeof buffer, &received), 0);
        // Must come before the append, which would otherwise read past the buffer on a count that
        // is too large.
        ASSERT_LE(received, sizeof buffer);
        got.append(reinterpret_cast<char*>(buffer), received);
    }
    EXPECT_EQ(got, "OK\r\n");

    // A size of 0 is a success that still has to overwrite the count, hence the preset 7.
    uint32_t received = 7;
    EXPECT_EQ(COMM_ReadData(handle_, buffer, 0, &received), 0);
    EXPECT_EQ(received, 0u);
}

TEST_F(DataTransfer, WriteDataOfNothingSucceeds) {
    uint32_t written = 7;
    EXPECT_EQ(COMM_WriteData(handle_, "", 0, &written, 0), 0);
    EXPECT_EQ(written, 0u);
}

TEST_F(DataTransfer, AWriteTheLineCannotTakeEndsAtItsTimeOutWithThePartSent) {
    // Nobody reads the master, so the pty's buffers fill and stay full.
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // i * 7 alone repeats every 256 bytes; i / 251 shifts each repeat, so a lost or doubled
        // block shows. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cut to 8
        // bits.
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    uint32_t written = 0;
    const uint64_t start = now_ns();
    EXPECT_NE(COMM_WriteData(handle_, bytes.data(), uint32_t(bytes.size()), &written, 200), 0);
    const uint64_t elapsed_ms = (now_ns() - start) / 1'000'000;
    EXPECT_GE(elapsed_ms, 200u);
    EXPECT_LT(elapsed_ms, 400u);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, bytes.size());
    EXPECT_NE(std::string(pelkor_last_error()).find("time-out"), std::string::npos) << pelkor_last_error();
    // exactly the part reported went out, in order
    EXPECT_EQ(pty().drain_master(200), bytes.substr(0, written));
}

TEST_F(DataTransfer, AWriteLargerThanTheBuffersFinishesWhileThePeerReads) {
    std::string bytes(256 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // 253 does not divide the usual block sizes, so a missing 4096-byte block shifts the
        // pattern: byte 4096 is 48, not 0.
        bytes[i] = static_cast<char>(i % 253);
    }
    std::string peer_got;
    // The peer needs its own thread because the write below blocks this one. peer_got belongs to
    // that thread until the join.
    std::thread peer([&] { peer_got = pty().read_master(bytes.size(), 5000); });
    uint32_t written = 0;
    const int32_t result = COMM_WriteData(handle_, bytes.data(), uint32_t(bytes.size()), &written, 5000);
    peer.join();
    EXPECT_EQ(result, 0) << pelkor_last_error();
    EXPECT_EQ(written, bytes.size());
    // A failure prints only the length, not two strings of 256 KiB.
    EXPECT_TRUE(peer_got == bytes) << "peer got " << peer_got.size() << " bytes";
}

TEST_F(DataTransfer, AHungUpPeerMakesReadAndWriteFailAtOnce) {
    pty().close_master();
    // Repeated because the failure has to last, not be reported once and then forgotten.
    for (int i = 0; i < 3; ++i) {
        uint8_t byte = 0;
        uint32_t received = 9;
        const uint64_t start = now_ns();
        EXPECT_NE(COMM_ReadData(handle_, &byte, 1, &received), 0);
        EXPECT_EQ(received, 0u);
        EXPECT_LT(now_ns() - start, 50'000'000u);
    }
    EXPECT_NE(std::string(pelkor_last_error()).find("hung up"), std::string::npos) << pelkor_last_error();

    uint32_t written = 9;
    const uint64_t start = now_ns();
    EXPECT_NE(COMM_WriteData(handle_, "CR\r\n", 4, &written, 500), 0);
    EXPECT_EQ(written, 0u);
    // 100 ms, well under the 500 ms time-out passed in, so a write that merely waits out its time
    // fails here.
    EXPECT_LT(now_ns() - start, 100'000'000u);
    CommConfig config{};
    EXPECT_NE(COMM_GetConfig(handle_, &config), 0);
}

}  // namespace
}  // namespace kv::test
