// kvhost on kv-sim's pseudo-terminal at every configured rate: the speed
// change goes out at 9600, the terminal really switches (kv-sim reads the
// rate from the terminal's own settings), and what is written reads back.
#include "kvhost_pty_fixture.h"

namespace kvpty {
namespace {

struct RateCase {
    const char* baud;
    char speed_digit;  // 0: no speed change at this rate
};

void PrintTo(const RateCase& rate, std::ostream* out) {
    *out << rate.baud << " baud";
}

class LineRates : public KvhostOnPty, public ::testing::WithParamInterface<RateCase> {};

TEST_P(LineRates, WritesAndReadsBackAtTheConfiguredRate) {
    const RateCase& rate = GetParam();
    ASSERT_TRUE(start_sim());
    const Transcript write_setup =
        rate.speed_digit != 0 ? speed_change("write", rate.speed_digit) : Transcript{};
    const Transcript read_setup =
        rate.speed_digit != 0 ? speed_change("read", rate.speed_digit) : Transcript{};

    RunResult write = on_port({"write", "DM100", "11", "22", "33", "--baud", rate.baud, "--trace"});
    ASSERT_EQ(write.exit_code, 0) << describe(write);
    EXPECT_EQ(text_trace(write.out),
              write_setup + bracket("write", "WRS DM00100 3 00011 00022 00033\\r\\n", "OK\\r\\n"));

    RunResult read = on_port({"read", "DM100", "3", "--baud", rate.baud, "--trace"});
    ASSERT_EQ(read.exit_code, 0) << describe(read);
    EXPECT_EQ(text_trace(read.out),
              read_setup + bracket("read", "RDS DM00100 3\\r\\n", "00011 00022 00033\\r\\n"));
    EXPECT_NE(read.out.find("DM100  11\nDM101  22\nDM102  33\n"), std::string::npos) << read.out;

    // The simulator heard the commands, and answered, at the configured rate.
    const std::string log = sim_.log();
    const std::string baud = rate.baud;
    for (const std::string& line : {" host>sim " + baud + " \"WRS DM00100 3 00011 00022 00033\"",
                                    " sim>host " + baud + " \"00011 00022 00033\\r\\n\""}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
    }
    if (rate.speed_digit != 0) {
        EXPECT_NE(log.find(" rate " + baud + "\n"), std::string::npos) << log;
    }
    EXPECT_NE(stop_sim_and_save().find("DM00100 = 11 22 33\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, LineRates,
                         ::testing::Values(RateCase{"9600", 0}, RateCase{"19200", '1'},
                                           RateCase{"38400", '2'}, RateCase{"57600", '3'},
                                           RateCase{"115200", '4'}),
                         [](const ::testing::TestParamInfo<RateCase>& rate_info) {
                             return std::string("baud_") + rate_info.param.baud;
                         });

// The acceptance pair, word for word: the options before the command, two
// separate kvhost processes over the same terminal.
TEST_F(KvhostOnPty, WriteThenReadAt115200OverTheSameTerminal) {
    ASSERT_TRUE(start_sim());
    RunResult write = kvhost({"--port", port(), "--baud", "115200", "write", "DM100", "11", "22", "33"});
    ASSERT_EQ(write.exit_code, 0) << describe(write);
    RunResult read = kvhost({"--port", port(), "--baud", "115200", "read", "DM100", "3"});
    ASSERT_EQ(read.exit_code, 0) << describe(read);
    EXPECT_EQ(read.out, "port: " + port() + " at 115200 baud\nDM100  11\nDM101  22\nDM102  33\n");
    EXPECT_EQ(read.err, "");
}

}  // namespace
}  // namespace kvpty
