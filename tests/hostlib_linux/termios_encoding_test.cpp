// The termios bits the library asks for. A pseudo-terminal keeps 8 data
// bits and no parity whatever it is asked, so a wrong data-bit or parity
// bit would only show on a real UART; this checks the request itself.
#include <gtest/gtest.h>
#include <termios.h>

#include <cstring>

#include "hostlib/linux/serial_settings.h"

namespace kv::hostlib {
namespace {

// The parity letter goes through uint8_t so that it widens without a sign. Fields not named here
// stay zero, which the whole-record comparison further down relies on.
CommConfig config_of(uint32_t data_bits, char parity, uint32_t baud, uint32_t stop_bits) {
    CommConfig config{};
    config.field0 = data_bits;
    config.field1 = uint8_t(parity);
    config.baud_rate = baud;
    config.field3 = stop_bits;
    return config;
}

// A line as a login terminal leaves it: everything the library must undo.
termios cooked_line() {
    termios t{};
    t.c_iflag =
        IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IGNPAR | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN | ECHOE | ECHOK;
    // CLOCAL and CREAD are left out, so the raw-line test shows that apply_config sets them and
    // does not merely keep them.
    t.c_cflag = CS5 | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR | HUPCL;
    // The reverse of what a raw line needs, VMIN 1 and VTIME 0, so both values have to be written.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    return t;
}

TEST(TermiosEncoding, FramingBitsForEveryOfferedFraming) {
    struct Case {
        uint32_t data_bits;
        char parity;
        uint32_t stop_bits;
        tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CSTOPB
        bool parity_check;
    };
    // Every case starts from cooked_line(), which has PARENB, PARODD and CSTOPB set. For 8N1 all
    // three must therefore be cleared, while 7O2 must end with all three set, CS7 as the size and
    // INPCK on.
    constexpr Case cases[] = {
        {8, 'E', 1, CS8 | PARENB, true}, {8, 'O', 1, CS8 | PARENB | PARODD, true},
        {8, 'N', 1, CS8, false},         {8, 'N', 2, CS8 | CSTOPB, false},
        {7, 'E', 1, CS7 | PARENB, true}, {7, 'O', 2, CS7 | PARENB | PARODD | CSTOPB, true},
        {7, 'N', 1, CS7, false},         {8, 'E', 2, CS8 | PARENB | CSTOPB, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data_bits << c.parity << c.stop_bits);
        const CommConfig config = config_of(c.data_bits, c.parity, 9600, c.stop_bits);
        // Stops the test here if the record is refused, so apply_config is only given framings and
        // rates that passed the check.
        ASSERT_EQ(check_config(config), ConfigCheck::Ok);
        termios t = cooked_line();
        apply_config(config, t);
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.cflag);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.parity_check);
        // and the record reads back as it went in
        CommConfig back{};
        ASSERT_TRUE(config_from_termios(t, back));
        // Takes the record through termios and back. Parity must return as the same letter, and
        // the fields config_of left at zero must still be zero.
        EXPECT_EQ(std::memcmp(&back, &config, sizeof back), 0);
    }
}

TEST(TermiosEncoding, ARawLineWhateverItWasBefore) {
    termios t = cooked_line();
    apply_config(config_of(8, 'E', 19200, 1), t);
    // INPCK is exempt because this line uses even parity. Every other input flag must be gone,
    // including IGNPAR, which cooked_line() sets.
    EXPECT_EQ(t.c_iflag & ~tcflag_t(INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | CMSPAR), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
}

TEST(TermiosEncoding, ALineAtAnotherRateHasNoRecord) {
    termios t = cooked_line();
    apply_config(config_of(8, 'E', 9600, 1), t);
    // Only the output speed moves to 230400 and the input speed stays at 9600. That is enough for
    // config_from_termios to return false rather than report a rate outside the offer.
    cfsetospeed(&t, B230400);
    CommConfig config{};
    EXPECT_FALSE(config_from_termios(t, config));
}

TEST(TermiosEncoding, RefusedRecords) {
    struct Case {
        CommConfig config;
        ConfigCheck check;
    };
    // Each record has one fault: the bad rates come with a good 8E1 framing, and the bad framings
    // with a good 9600. The expected result therefore does not depend on which check runs first.
    const Case cases[] = {
        {config_of(8, 'E', 14400, 1), ConfigCheck::BadRate},
        {config_of(8, 'E', 0, 1), ConfigCheck::BadRate},
        {config_of(9, 'E', 9600, 1), ConfigCheck::BadFraming},
        {config_of(8, 'S', 9600, 1), ConfigCheck::BadFraming},
        {config_of(8, 'E', 9600, 3), ConfigCheck::BadFraming},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_config(c.config), c.check) << c.config.baud_rate << " " << c.config.field0;
    }
}

}  // namespace
}  // namespace kv::hostlib
