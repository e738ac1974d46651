// Line settings of an opened port, read back from the kernel through the
// pty master, and the COMM_GetConfig / COMM_SetConfig pair the driver uses
// for its rate changes.
#include <termios.h>

#include <cstring>

#include "open_pty_port.h"

namespace kv::test {
namespace {

using PortSettings = OpenPtyPort;

// Pairs the number a CommConfig carries with the termios constant for it, since a speed_t constant
// need not equal its baud rate.
struct StandardRate {
    uint32_t baud;
    speed_t speed;
};
constexpr StandardRate StandardRates[] = {
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Checks both directions against the same constant. The baud argument only labels a failure, so
// callers may pass the rate they tried rather than the one expected.
void expect_speed(const termios& t, speed_t speed, uint32_t baud) {
    EXPECT_EQ(cfgetospeed(&t), speed) << baud << " baud (output)";
    EXPECT_EQ(cfgetispeed(&t), speed) << baud << " baud (input)";
}

// The fixture has already opened the port with the default settings. Those ask for even parity,
// which a pty drops, so the parity flags are left out here.
TEST_F(PortSettings, DefaultOpenGivesARaw9600BaudLine) {
    const termios t = pty().slave_termios();
    expect_speed(t, B9600, 9600);
    // No translation or flow control on input, no output processing, no
    // echo, line editing or signal characters.
    EXPECT_EQ(t.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(PortSettings, DefaultSettingsAre9600Baud8E1) {
    const PelkorPortSettings settings = default_settings();
    EXPECT_EQ(settings.baud_rate, 9600u);
    EXPECT_EQ(settings.data_bits, 8);
    EXPECT_EQ(settings.parity, 'E');
    EXPECT_EQ(settings.stop_bits, 1);
}

TEST_F(PortSettings, GetConfigReportsTheLineAsTheKernelKeepsIt) {
    CommConfig config;
    // Starts from a non-zero pattern, so the fields expected to be 0 pass only if COMM_GetConfig
    // really writes them.
    std::memset(&config, 0xA5, sizeof config);
    ASSERT_EQ(COMM_GetConfig(handle_, &config), 0) << pelkor_last_error();
    EXPECT_EQ(config.field0, 8u);
    // A pseudo-terminal's kernel driver clears the parity flag whatever is
    // asked, and the record reports the line as it is.
    EXPECT_EQ(config.field1, uint32_t('N'));
    EXPECT_EQ(config.baud_rate, 9600u);
    EXPECT_EQ(config.field3, 1u);
    EXPECT_EQ(config.field4, 0u);
    EXPECT_EQ(config.field5, 0u);
    EXPECT_EQ(config.field6, 0u);
}

TEST_F(PortSettings, OpenAppliesTheRateAndStopBitsAsked) {
    struct Case {
        uint32_t baud;
        speed_t speed;
        uint8_t data_bits;
        char parity;
        uint8_t stop_bits;
    };
    // Some cases ask for 7 data bits or parity, but only the rate and the stop bits are checked
    // below, because a pty keeps 8 data bits and no parity whatever is asked.
    constexpr Case cases[] = {{19200, B19200, 8, 'E', 2},
                              {600, B600, 7, 'O', 1},
                              {115200, B115200, 8, 'N', 2},
                              {300, B300, 7, 'E', 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.baud << " " << int(c.data_bits) << c.parity << int(c.stop_bits));
        PelkorPortSettings settings{c.baud, c.data_bits, c.parity, c.stop_bits, 0};
        // Closes the previous port and makes a new pty, so no case inherits the line of the one
        // before. Anything read from pty() has to be fetched after this call.
        open_with(settings);
        const termios t = pty().slave_termios();
        expect_speed(t, c.speed, c.baud);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.stop_bits == 2);
        CommConfig config{};
        ASSERT_EQ(COMM_GetConfig(handle_, &config), 0) << pelkor_last_error();
        EXPECT_EQ(config.baud_rate, c.baud);
        EXPECT_EQ(config.field3, c.stop_bits);
    }
}

TEST_F(PortSettings, SetConfigTakesEveryStandardRate) {
    for (const StandardRate& rate : StandardRates) {
        CommConfig config{};
        ASSERT_EQ(COMM_GetConfig(handle_, &config), 0) << pelkor_last_error();
        // Only the rate changes in a record just read from the line, so the framing sent back is
        // one the library itself reported.
        config.baud_rate = rate.baud;
        ASSERT_EQ(COMM_SetConfig(handle_, &config), 0) << rate.baud << ": " << pelkor_last_error();
        expect_speed(pty().slave_termios(), rate.speed, rate.baud);
        CommConfig back{};
        ASSERT_EQ(COMM_GetConfig(handle_, &back), 0);
        EXPECT_EQ(back.baud_rate, rate.baud);
    }
}

TEST_F(PortSettings, TheDriversRateChangeKeepsTheOtherFields) {
    // open at 8N2 so that a lost field shows on the pty (stop bits survive there)
    open_with(PelkorPortSettings{19200, 8, 'N', 2, 0});
    CommConfig config{};
    ASSERT_EQ(COMM_GetConfig(handle_, &config), 0);
    // Kept outside the loop because config is modified and reused from round to round. Each round
    // is compared with this first record, so a field that drifts over several changes is caught
    // too.
    const CommConfig original = config;
    for (uint32_t baud : {600u, 9600u, 19200u}) {
        config.baud_rate = baud;
        ASSERT_EQ(COMM_SetConfig(handle_, &config), 0) << pelkor_last_error();
        CommConfig back{};
        ASSERT_EQ(COMM_GetConfig(handle_, &back), 0);
        CommConfig expected = original;
        expected.baud_rate = baud;
        // Compares the whole record, including the fields no test here sets. In the last round the
        // rate is 19200 again, so the record must equal the original exactly.
        EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << baud;
        EXPECT_NE(pty().slave_termios().c_cflag & CSTOPB, 0u) << baud;
    }
}

TEST_F(PortSettings, SetConfigRefusesARateOutsideTheStandardOnes) {
    CommConfig good{};
    ASSERT_EQ(COMM_GetConfig(handle_, &good), 0);
    // Moves the line off the default 9600 first, so a refusal that fell back to the default would
    // be seen as well as one that applied the bad rate.
    good.baud_rate = 19200;
    ASSERT_EQ(COMM_SetConfig(handle_, &good), 0);
    // 50, 110, 200 and 230400 have termios constants of their own and are still refused. 115201
    // lies just above the highest accepted rate, and 0 and 0xFFFFFFFF are the ends of the range.
    for (uint32_t baud : {0u, 50u, 110u, 200u, 14400u, 28800u, 76800u, 115201u, 230400u, 0xFFFFFFFFu}) {
        CommConfig config = good;
        config.baud_rate = baud;
        EXPECT_NE(COMM_SetConfig(handle_, &config), 0) << baud;
        EXPECT_NE(std::strstr(pelkor_last_error(), "baud"), nullptr) << pelkor_last_error();
        expect_speed(pty().slave_termios(), B19200, baud);
    }
}

TEST_F(PortSettings, SetConfigRefusesFramingsOutsideTheOffer) {
    CommConfig good{};
    ASSERT_EQ(COMM_GetConfig(handle_, &good), 0);
    // Two stop bits are a framing setting the pty does keep, so CSTOPB can show whether a refused
    // record touched the line.
    good.field3 = 2;
    ASSERT_EQ(COMM_SetConfig(handle_, &good), 0);
    struct Case {
        uint32_t data_bits, parity, stop_bits;
    };
    // All but the last case break a single field. Lower case 'e' is refused, so the parity letter
    // is case sensitive, and a parity of 0 does not count as 'N'.
    constexpr Case cases[] = {{9, 'N', 1}, {6, 'N', 1}, {0, 'N', 1}, {8, 'X', 1}, {8, 'e', 1},
                              {8, 0, 1},   {8, 'M', 1}, {8, 'N', 0}, {8, 'N', 3}, {0, 0, 0}};
    for (const Case& c : cases) {
        CommConfig config = good;
        config.field0 = c.data_bits;
        config.field1 = c.parity;
        config.field3 = c.stop_bits;
        // A valid rate, so the refusal must come from the framing. Had the rate been applied
        // before the framing was checked, the line would show 600 instead of 9600.
        config.baud_rate = 600;
        EXPECT_NE(COMM_SetConfig(handle_, &config), 0)
            << c.data_bits << " " << c.parity << " " << c.stop_bits;
        // nothing of a refused record reaches the line
        const termios t = pty().slave_termios();
        expect_speed(t, B9600, 9600);
        EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    }
}

}  // namespace
}  // namespace kv::test
