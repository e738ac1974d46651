// Closing a port gives the device back as the library found it.
#include <gtest/gtest.h>

#include <cstring>

#include "pty_pair.h"
#include "vexon/pelkor_host.h"

namespace kv::test {
namespace {

// Compares field by field rather than the whole struct, so a failure names the setting that was
// lost and padding plays no part. The speeds go through the termios getters, and the control
// characters are compared as one byte array.
void expect_same_termios(const termios& expected, const termios& actual) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
    EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
    EXPECT_EQ(std::memcmp(actual.c_cc, expected.c_cc, sizeof expected.c_cc), 0);
}

// A terminal as a user's session might leave it: cooked, echoing, at 19200.
termios a_users_settings(const PtyPair& pty) {
    termios t = pty.slave_termios();
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cflag &= ~CLOCAL;
    // VMIN 4 and VTIME 7 differ from the 1 and 0 of an opened port, so a close that forgets the
    // control characters shows up.
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 7;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    return t;
}

TEST(PortHygiene, CloseRestoresTheSettingsTheDeviceHadBeforeTheOpen) {
    PtyPair pty;
    const termios users = a_users_settings(pty);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &users), 0);
    // Read back instead of reusing the requested values, because the pty driver may not keep every
    // bit it is asked for.
    const termios before = pty.slave_termios();

    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    settings.baud_rate = 38400;
    uint32_t handle = 0;
    ASSERT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &handle), PELKOR_OK)
        << pelkor_last_error();
    // the library's own line, and a rate change by the driver
    const termios open = pty.slave_termios();
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(cfgetospeed(&open), B38400);
    CommConfig config{};
    ASSERT_EQ(COMM_GetConfig(handle, &config), 0);
    // 600 differs from the user's 19200 and from the opening 38400, so a close that restored
    // either the opening rate or the last one set would fail the comparison.
    config.baud_rate = 600;
    ASSERT_EQ(COMM_SetConfig(handle, &config), 0);
    COMM_sendBREAK(handle);
    ASSERT_EQ(pelkor_close_port(handle), PELKOR_OK);

    expect_same_termios(before, pty.slave_termios());
}

TEST(PortHygiene, AFailedOpenLeavesTheSettingsAsTheyWere) {
    PtyPair pty;
    const termios users = a_users_settings(pty);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &users), 0);
    const termios before = pty.slave_termios();
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    uint32_t first = 0;
    ASSERT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &first), PELKOR_OK);
    uint32_t second = 0;
    // The first handle is still open, which is why this open is refused. The line is compared only
    // after the first handle closes, so the check covers the refusal and the close together.
    EXPECT_EQ(pelkor_open_port(pty.slave_path().c_str(), &settings, &second), PELKOR_PERMISSION);
    ASSERT_EQ(pelkor_close_port(first), PELKOR_OK);
    expect_same_termios(before, pty.slave_termios());
}

}  // namespace
}  // namespace kv::test
