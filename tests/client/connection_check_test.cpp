// The checks every program makes on a connection before it opens a line:
// which settings are refused, in whose names, and when a time-out is only
// warned about.
#include "client/connection_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace kvclient {
namespace {

// The names are given by position, in the same order in both sets: port, baud, framing, break,
// time-out, retries, delay. Swapping two would make the messages blame the wrong setting.
constexpr SettingNames options{"--port",    "--baud",    "--framing", "--break-ms",
                               "--timeout", "--retries", "--delay"};
// A message can name two settings: the refusal of a framing also quotes the port's name, so the
// whole set is handed to the check and not just one name.
constexpr SettingNames keys{"line.port",       "line.baud",    "line.framing", "line.break_ms",
                            "line.timeout_ms", "line.retries", "line.delay_ms"};

TEST(ConnectionCheck, RefusesWhatNoLineCanDoInTheProgramsNames) {
    // The list each rate refusal ends with, in the order the message prints it. A rate added to
    // the check must be added here as well.
    const std::string rates = "(300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200)";
    const struct {
        const char* what;
        // Changes a default connection, so a row states only what differs from the defaults, which
        // the first row shows to be accepted.
        std::function<void(ConnectionOptions&)> set;
        std::string option_text;  // with kvhost's names; empty: accepted
        std::string key_text;     // with kvgate's
    } cases[] = {
        {"defaults", [](ConnectionOptions&) {}, "", ""},
        {"every standard rate on a port",
         [](ConnectionOptions& o) {
             // Framing and break are accepted only together with a port; without one they are
             // refused as settings the simulator does not have.
             o.port = "/dev/ttyS0";
             o.baud = 115200;
             o.framing = LineFraming{7, 'O', 2};
             // The longest break accepted; a later row refuses 256.
             o.break_ms = 255;
         },
         "", ""},
        {"a rate between the standard ones", [](ConnectionOptions& o) { o.baud = 12345; },
         "--baud: \"12345\" is not a rate a serial port takes " + rates,
         "line.baud: \"12345\" is not a rate a serial port takes " + rates},
        {"framing of the simulator", [](ConnectionOptions& o) { o.framing = LineFraming{}; },
         "--framing: sets the line of a serial device (--port); the built-in simulator has no line to set",
         "line.framing: sets the line of a serial device (line.port); the built-in simulator has no line to "
         "set"},
        {"break of the simulator", [](ConnectionOptions& o) { o.break_ms = 20; },
         "--break-ms: sets the break of a serial device (--port); the built-in simulator keeps its own",
         "line.break_ms: sets the break of a serial device (line.port); the built-in simulator keeps its "
         "own"},
        {"break longer than the settings hold",
         [](ConnectionOptions& o) {
             // With a port set, the refusal below is about the range and not about the simulator
             // having no break to set.
             o.port = "/dev/ttyS0";
             o.break_ms = 256;
         },
         "--break-ms: 256 is out of range (1 to 255)", "line.break_ms: 256 is out of range (1 to 255)"},
        {"no time-out", [](ConnectionOptions& o) { o.timeout_ms = 0; },
         "--timeout: 0 is out of range (1 to 65535)", "line.timeout_ms: 0 is out of range (1 to 65535)"},
        {"time-out past the record", [](ConnectionOptions& o) { o.timeout_ms = 65536; },
         "--timeout: 65536 is out of range (1 to 65535)",
         "line.timeout_ms: 65536 is out of range (1 to 65535)"},
        {"retries past the record", [](ConnectionOptions& o) { o.retries = 256; },
         "--retries: 256 is out of range (0 to 255)", "line.retries: 256 is out of range (0 to 255)"},
        {"delay past the record", [](ConnectionOptions& o) { o.delay_ms = 300; },
         "--delay: 300 is out of range (0 to 255)", "line.delay_ms: 300 is out of range (0 to 255)"},
        // The first problem is said, rate first.
        {"several at once",
         [](ConnectionOptions& o) {
             o.baud = 14400;
             // Even a default framing counts as set when there is no port, so this row has two
             // problems, of which only the rate may be reported.
             o.framing = LineFraming{};
         },
         "--baud: \"14400\" is not a rate a serial port takes " + rates,
         "line.baud: \"14400\" is not a rate a serial port takes " + rates},
    };
    for (const auto& c : cases) {
        // A fresh connection for each row keeps one row's settings out of the next.
        ConnectionOptions connection;
        c.set(connection);
        // An accepted connection gives an empty text, so the same comparison serves accepted and
        // refused rows.
        EXPECT_EQ(first_problem(check_connection(connection, options), options), c.option_text) << c.what;
        EXPECT_EQ(first_problem(check_connection(connection, keys), keys), c.key_text) << c.what;
    }
}

TEST(ConnectionCheck, AShortTimeOutIsAWarningAfterTheProblems) {
    ConnectionOptions connection;
    // Within the accepted range of 1 to 65535, so the only thing left to note is that it is
    // shorter than the 1533 ms the reply needs.
    connection.timeout_ms = 1000;
    const std::vector<ConnectionNote> short_one = check_connection(connection, options, {1533});
    // Stops the test if the list is empty, since its first element is read next.
    ASSERT_EQ(short_one.size(), 1u);
    EXPECT_TRUE(short_one[0].warning);
    EXPECT_EQ(short_one[0].setting, Setting::Timeout);
    EXPECT_EQ(
        short_one[0].text,
        "--timeout 1000 ms is shorter than this request's longest reply needs at 9600 baud (about 1533 ms): "
        "replies will time out, or arrive late and be taken for the next one");
    // A warning never reads as a problem.
    EXPECT_EQ(first_problem(short_one, options), "");
    // The second value replaces the words "this request's" in the warning, so that it speaks of
    // the tags' longest reply.
    const std::vector<ConnectionNote> gateway = check_connection(connection, keys, {1533, "the tags'"});
    ASSERT_EQ(gateway.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the text; the full wording is checked above.
    EXPECT_EQ(gateway[0].text.rfind("line.timeout_ms 1000 ms is shorter than the tags' longest reply", 0), 0u)
        << gateway[0].text;

    // A time-out equal to the time needed is enough: the warning is for shorter ones only.
    connection.timeout_ms = 1533;
    EXPECT_TRUE(check_connection(connection, options, {1533}).empty());
    // Settings that are refused get no warning on top.
    connection.timeout_ms = 1000;
    // The time-out of 1000 ms would earn a warning again, but 7 is no standard rate, so the
    // refusal must be the single note.
    connection.baud = 7;
    const std::vector<ConnectionNote> refused = check_connection(connection, options, {1533});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_FALSE(refused[0].warning);
}

TEST(ConnectionCheck, ValuesAsTheyAreWritten) {
    EXPECT_EQ(rate_refusal("38400"), "");
    // Covers empty text, letters, a good rate with a trailing letter, a sign, and numbers too
    // large for 32 bits. 4294967296 is 2 to the power 32 and would wrap to 0 there, yet it must be
    // quoted as typed.
    for (const char* bad : {"", "fast", "9600x", "-9600", "4294967296", "99999999999"}) {
        EXPECT_EQ(rate_refusal(bad).rfind(
                      "\"" + std::string(bad) + "\" is not a rate a serial port takes (300, ", 0),
                  0u)
            << bad;
    }
    EXPECT_EQ(framing_refusal("8N1"), "");
    EXPECT_EQ(framing_refusal("9N1"), "\"9N1\" is not a framing such as 8E1 or 8N1");
    // The lower end needs a signed value to be tested: -1 has to be reported as -1 and not as a
    // large unsigned number.
    EXPECT_EQ(range_refusal(-1, retries_range), "-1 is out of range (0 to 255)");
    EXPECT_EQ(range_refusal(255, retries_range), "");
}

}  // namespace
}  // namespace kvclient
