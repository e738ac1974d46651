// Every port function with a handle that names no open port: a clean
// failure that touches no device and no caller memory beyond its counts.
#include <gtest/gtest.h>

#include <cstring>

#include "pty_pair.h"
#include "vexon/pelkor_host.h"

namespace kv::test {
namespace {

// Opens a port on a pseudo-terminal and closes it again, so the number returned was valid a moment
// ago and names nothing now. Unlike the made-up numbers in the test, it catches a close that
// leaves its table entry usable.
uint32_t closed_handle() {
    PtyPair pty;
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    uint32_t handle = 0;
    EXPECT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &handle), PELKOR_OK);
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
    return handle;
}

TEST(UnknownHandle, EveryPortFunctionFailsCleanly) {
    const uint32_t handles[] = {0, 65, 1000, 0xFFFFFFFFu, closed_handle()};
    for (uint32_t handle : handles) {
        SCOPED_TRACE(testing::Message() << "handle " << handle);
        const std::string text = "unknown port handle " + std::to_string(handle);

        CommConfig config;
        // The 0x5A pattern makes any write to the struct show up, even one that only zeroes it.
        std::memset(&config, 0x5A, sizeof config);
        CommConfig untouched = config;
        EXPECT_NE(COMM_GetConfig(handle, &config), 0);
        EXPECT_EQ(std::memcmp(&config, &untouched, sizeof config), 0);
        EXPECT_EQ(pelkor_last_error(), text);

        config.baud_rate = 9600;
        EXPECT_NE(COMM_SetConfig(handle, &config), 0);

        // Counts start at 99 so that the 0 expected below must have been written by the call.
        uint32_t written = 99;
        EXPECT_NE(COMM_WriteData(handle, "CR\r\n", 4, &written, 500), 0);
        EXPECT_EQ(written, 0u);

        // The call gets the middle byte and a size of 1; the outer two catch a write on either
        // side of it.
        uint8_t guarded[3] = {0xEE, 0xEE, 0xEE};
        uint32_t received = 99;
        EXPECT_NE(COMM_ReadData(handle, &guarded[1], 1, &received), 0);
        EXPECT_EQ(received, 0u);
        EXPECT_EQ(guarded[0], 0xEE);
        EXPECT_EQ(guarded[1], 0xEE);
        EXPECT_EQ(guarded[2], 0xEE);

        EXPECT_NE(COMM_Flush(handle, 0), 0);
        EXPECT_NE(COMM_Flush(handle, 1), 0);

        // COMM_sendBREAK returns nothing, so the elapsed time, under 20 ms, and the last error are
        // what show that it refused.
        const uint64_t start = now_ns();
        COMM_sendBREAK(handle);
        EXPECT_LT(now_ns() - start, 20'000'000u) << "no break to hold on a port that is not there";
        EXPECT_EQ(pelkor_last_error(), text);

        EXPECT_EQ(pelkor_close_port(handle), PELKOR_NO_HANDLE);
    }
}

}  // namespace
}  // namespace kv::test
