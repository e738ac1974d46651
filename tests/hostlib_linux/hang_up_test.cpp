// A device that goes away and comes back: the peer hangs up by closing the
// pseudo-terminal's master, and comes back as a new pseudo-terminal linked
// at the path the port was opened by.
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "open_pty_port.h"

namespace kv::test {
namespace {

uint64_t process_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
}

// A path such as /dev/serial/by-id/... : a symbolic link the test points at
// one pseudo-terminal and then at another.
class LinkedPath {
  public:
    LinkedPath() {
        char name[] = "/tmp/pelkor-link-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = name;
        path_ = dir_ + "/ttyUSB0";
    }
    ~LinkedPath() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    // Points the path at target in one step, as udev renames a link.
    void point_at(const std::string& target) const {
        const std::string fresh = dir_ + "/fresh";
        if (symlink(target.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), path_.c_str()) != 0) {
            throw std::runtime_error("cannot link " + path_);
        }
    }
    void remove() const { unlink(path_.c_str()); }

  private:
    std::string dir_;
    std::string path_;
};

class HangUp : public ::testing::Test {
  protected:
    void SetUp() override {
        pty_ = std::make_unique<PtyPair>();
        link_.point_at(pty_->slave_path());
        PelkorPortSettings settings;
        pelkor_default_settings(&settings);
        settings.baud_rate = 38400;
        ASSERT_EQ(pelkor_open_port(link_.path().c_str(), &settings, &handle_), PELKOR_OK)
            << pelkor_last_error();
    }
    void TearDown() override {
        if (handle_ != 0) {
            EXPECT_EQ(pelkor_close_port(handle_), PELKOR_OK);
        }
    }

    int32_t read_once(uint32_t& received) const {
        uint8_t byte = 0;
        return COMM_ReadData(handle_, &byte, 1, &received);
    }

    int32_t condition(uint32_t& reopened) const { return pelkor_port_condition(handle_, &reopened); }

    // Polls as the driver's receiver does until a read succeeds or
    // timeout_ms has passed; the time it took, in ms, or -1.
    double poll_until_back(int timeout_ms) const {
        const uint64_t start = now_ns();
        while (now_ns() - start < uint64_t(timeout_ms) * 1'000'000) {
            uint32_t received = 0;
            if (read_once(received) == 0) {
                return double(now_ns() - start) / 1e6;
            }
        }
        return -1;
    }

    LinkedPath link_;
    std::unique_ptr<PtyPair> pty_;
    uint32_t handle_ = 0;
};

TEST_F(HangUp, AReceiveOnADeadLineFailsAtThePaceOfAQuietOneAndNamesTheCause) {
    uint32_t reopened = 9;
    EXPECT_EQ(condition(reopened), PELKOR_OK);
    EXPECT_EQ(reopened, 0u);
    pty_->close_master();
    link_.remove();  // the device stays away

    // The driver's receive loop on the dead line, for 400 ms.
    const uint64_t wall_start = now_ns();
    const uint64_t cpu_start = process_cpu_ns();
    int calls = 0;
    double shortest_ms = 1e9;
    while (now_ns() - wall_start < 400'000'000u) {
        uint32_t received = 9;
        const uint64_t start = now_ns();
        ASSERT_EQ(read_once(received), EIO);
        shortest_ms = std::min(shortest_ms, double(now_ns() - start) / 1e6);
        ASSERT_EQ(received, 0u);
        ++calls;
    }
    const double wall_ms = double(now_ns() - wall_start) / 1e6;
    const double cpu_ms = double(process_cpu_ns() - cpu_start) / 1e6;
    std::printf("hung-up receive: %d calls in %.0f ms, shortest %.2f ms, %.2f ms CPU (%.1f %%)\n", calls,
                wall_ms, shortest_ms, cpu_ms, 100 * cpu_ms / wall_ms);
    EXPECT_GE(shortest_ms, 1.9);
    EXPECT_LE(calls, 210);
    EXPECT_LE(cpu_ms, 0.05 * wall_ms);
    EXPECT_EQ(std::string(pelkor_last_error()), link_.path() + " hung up (the device has gone)");
    EXPECT_EQ(condition(reopened), PELKOR_HUNG_UP);
    EXPECT_EQ(reopened, 0u);
    // the other calls fail at once, with the same cause
    uint32_t written = 9;
    EXPECT_EQ(COMM_WriteData(handle_, "CR\r\n", 4, &written, 500), EIO);
    EXPECT_EQ(written, 0u);
    CommConfig config{};
    EXPECT_EQ(COMM_GetConfig(handle_, &config), EIO);
    EXPECT_NE(COMM_Flush(handle_, 0), 0);
    EXPECT_EQ(std::string(pelkor_last_error()), link_.path() + " hung up (the device has gone)");
}

TEST_F(HangUp, AWriteFindsTheHangUpToo) {
    pty_->close_master();
    uint32_t written = 9;
    EXPECT_EQ(COMM_WriteData(handle_, "CR\r\n", 4, &written, 500), EIO);
    uint32_t reopened = 0;
    EXPECT_EQ(condition(reopened), PELKOR_HUNG_UP);
}

TEST_F(HangUp, TheDeviceBackAtItsPathIsReopenedWithTheSameSettingsAndExclusivity) {
    // The driver had moved the line to another rate; the reopen goes back
    // to the settings of the open, which the driver reads for its set-up.
    CommConfig config{};
    ASSERT_EQ(COMM_GetConfig(handle_, &config), 0);
    config.baud_rate = 115200;
    ASSERT_EQ(COMM_SetConfig(handle_, &config), 0);
    pty_->write_master("xyz");  // unread bytes of the old device
    uint32_t received = 0;
    ASSERT_EQ(read_once(received), 0);
    ASSERT_EQ(received, 1u);

    pty_->close_master();
    while (read_once(received) == 0) {
        ASSERT_EQ(received, 1u);  // what the old device had sent, then the hang-up
    }
    const uint64_t hung_up_at = now_ns();
    // The device is back at once, under a new name behind the same path.
    auto back = std::make_unique<PtyPair>();
    link_.point_at(back->slave_path());
    const double took_ms = poll_until_back(3000);
    ASSERT_GE(took_ms, 0) << pelkor_last_error();
    const double since_hang_up_ms = double(now_ns() - hung_up_at) / 1e6;
    std::printf("reopened %.0f ms after the hang-up\n", since_hang_up_ms);
    EXPECT_GE(since_hang_up_ms, 499.0);  // tries no more often than every 500 ms
    EXPECT_LT(since_hang_up_ms, 1000.0);
    uint32_t reopened = 0;
    EXPECT_EQ(condition(reopened), PELKOR_OK);
    EXPECT_EQ(reopened, 1u);

    const termios line = back->slave_termios();
    EXPECT_EQ(cfgetospeed(&line), B38400);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    ASSERT_EQ(COMM_GetConfig(handle_, &config), 0);
    EXPECT_EQ(config.baud_rate, 38400u);
    // taken for this host alone again
    const int other = open(back->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
    // both ways on the new device, and nothing left of the old one
    uint32_t written = 0;
    ASSERT_EQ(COMM_WriteData(handle_, "CR\r\n", 4, &written, 500), 0);
    EXPECT_EQ(back->read_master(4, 500), "CR\r\n");
    back->write_master("CC\r\n");
    std::string got;
    const uint64_t deadline = now_ns() + 1'000'000'000u;
    while (got.size() < 4 && now_ns() < deadline) {
        uint8_t byte = 0;
        ASSERT_EQ(COMM_ReadData(handle_, &byte, 1, &received), 0) << pelkor_last_error();
        if (received == 1) {
            got.push_back(char(byte));
        }
    }
    EXPECT_EQ(got, "CC\r\n");
}

TEST_F(HangUp, APortThatGoesTwiceComesBackTwice) {
    std::unique_ptr<PtyPair> current = std::move(pty_);
    for (uint32_t round = 1; round <= 2; ++round) {
        current->close_master();
        uint32_t received = 0;
        EXPECT_EQ(read_once(received), EIO);
        current = std::make_unique<PtyPair>();
        link_.point_at(current->slave_path());
        ASSERT_GE(poll_until_back(3000), 0) << pelkor_last_error();
        uint32_t reopened = 0;
        EXPECT_EQ(condition(reopened), PELKOR_OK);
        EXPECT_EQ(reopened, round);
    }
}

TEST_F(HangUp, ClosingAHungUpPortFreesThePath) {
    pty_->close_master();
    uint32_t received = 0;
    EXPECT_EQ(read_once(received), EIO);
    EXPECT_EQ(pelkor_close_port(handle_), PELKOR_OK);
    handle_ = 0;
    auto back = std::make_unique<PtyPair>();
    link_.point_at(back->slave_path());
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    uint32_t again = 0;
    ASSERT_EQ(pelkor_open_port(link_.path().c_str(), &settings, &again), PELKOR_OK) << pelkor_last_error();
    uint32_t reopened = 9;
    EXPECT_EQ(pelkor_port_condition(again, &reopened), PELKOR_OK);
    EXPECT_EQ(reopened, 0u);
    EXPECT_EQ(pelkor_close_port(again), PELKOR_OK);
}

TEST(PortCondition, UnknownHandlesAndTheSimulator) {
    uint32_t reopened = 9;
    EXPECT_EQ(pelkor_port_condition(0, &reopened), PELKOR_NO_HANDLE);
    EXPECT_EQ(reopened, 0u);
    EXPECT_EQ(pelkor_port_condition(65, nullptr), PELKOR_NO_HANDLE);
    EXPECT_EQ(std::string(pelkor_last_error()), "unknown port handle 65");
    PelkorSimulatorSettings settings;
    pelkor_default_simulator_settings(&settings);
    uint32_t handle = 0;
    ASSERT_EQ(pelkor_open_simulator(&settings, &handle), PELKOR_OK);
    reopened = 9;
    EXPECT_EQ(pelkor_port_condition(handle, &reopened), PELKOR_OK);
    EXPECT_EQ(reopened, 0u);
    EXPECT_EQ(pelkor_port_condition(handle, nullptr), PELKOR_OK);
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
    EXPECT_EQ(pelkor_port_condition(handle, &reopened), PELKOR_NO_HANDLE);
}

}  // namespace
}  // namespace kv::test
