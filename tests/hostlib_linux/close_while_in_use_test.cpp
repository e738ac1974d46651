// A host that closes a port while another of its threads is still polling
// it: the poller's calls start failing cleanly, and the device is really
// released once the last call on it has returned.
#include <atomic>
#include <thread>

#include "open_pty_port.h"

namespace kv::test {
namespace {

using CloseWhileInUse = OpenPtyPort;

TEST_F(CloseWhileInUse, APollingThreadSeesTheHandleGoAndTheDeviceIsFreed) {
    std::atomic<int> good_reads{0};
    std::atomic<int32_t> last_result{0};
    const uint32_t handle = handle_;
    handle_ = 0;  // closed here, not in TearDown
    std::thread poller([&] {
        const uint64_t give_up = now_ns() + 5'000'000'000;
        while (now_ns() < give_up) {
            uint8_t byte = 0;
            uint32_t received = 0;
            const int32_t result = COMM_ReadData(handle, &byte, 1, &received);
            if (result != 0) {
                last_result = result;
                return;
            }
            ++good_reads;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(pelkor_close_port(handle), PELKOR_OK);
    poller.join();
    EXPECT_GT(good_reads.load(), 3);
    EXPECT_NE(last_result.load(), 0) << "the poller never saw the port go";

    PelkorPortSettings settings = default_settings();
    uint32_t again = 0;
    ASSERT_EQ(pelkor_open_port(pty().slave_path().c_str(), &settings, &again), PELKOR_OK)
        << pelkor_last_error();
    EXPECT_EQ(pelkor_close_port(again), PELKOR_OK);
}

}  // namespace
}  // namespace kv::test
