// Link set-up: the break sequence, the speed digit, and no set-up once done.
#include "link/speed_digit.h"
#include "tests/link/link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;

const std::string ReadOne = "RD DM00100\r\n";

TEST_F(LinkTest, SetUpAt9600OnceThenPlainBrackets) {
    set_request(100, 1, 0);
    EXPECT_EQ(read(ReadOne, 7), 1);
    // The configured rate is 9600 already, so no speed command is sent between the break and the
    // first CR.
    expect_transcript({"get_config 9600", "set_config 600", "break", "set_config 9600", "sleep 10",
                       "write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 00123\r\n",
                       "write@9600 CQ\r\n", "read CF\r\n"});
    EXPECT_EQ(traces.size(), 3u);
    EXPECT_THAT(accepted, ElementsAre("00123\r\n"));
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(link(), running(9600));

    host.clear_log();
    EXPECT_EQ(read(ReadOne, 7), 1);
    expect_transcript({"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00100\r\n", "read 00123\r\n",
                       "write@9600 CQ\r\n", "read CF\r\n"});
    // Three more traces, one per step of the second bracket, and none for the set-up.
    EXPECT_EQ(traces.size(), 6u);
}

TEST_F(LinkTest, SpeedDigitByConfiguredRate) {
    struct Case {
        uint32_t configured;
        char digit;
        int32_t pending;
        uint32_t rate_after_break;
    };
    // A limit belongs to the lower digit: 19200 gives '1' and 19201 gives '2'. Up to 9600 the port
    // goes to the configured rate straight after the break. Above that it goes to 9600 first and
    // the change stays pending, since the controller has yet to be told the new speed.
    const Case cases[] = {
        {300, '0', 0, 300},    {9599, '0', 0, 9599},  {9600, '0', 0, 9600},   {9601, '1', 1, 9600},
        {19200, '1', 1, 9600}, {19201, '2', 1, 9600}, {38400, '2', 1, 9600},  {38401, '3', 1, 9600},
        {57600, '3', 1, 9600}, {57601, '4', 1, 9600}, {115200, '4', 1, 9600}, {0xFFFFFFFFu, '4', 1, 9600},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.configured);
        restart();
        host.set_configured_rate(row.configured);
        // Calling set_up_link directly keeps the bracket out of the transcript, which therefore
        // ends with the wait after the break.
        RequestContext context{Port, &io_request, &status, Operation::Read};
        ASSERT_TRUE(set_up_link(context));
        EXPECT_EQ(host.transcript(),
                  (std::vector<std::string>{"get_config " + std::to_string(row.configured), "set_config 600",
                                            "break", "set_config " + std::to_string(row.rate_after_break),
                                            "sleep 10"}));
        // The six characters fill speed_text completely and leave no room for a terminating zero,
        // so the length must be given.
        EXPECT_EQ(std::string(link_state.speed_text, sizeof link_state.speed_text),
                  std::string("SP ") + row.digit + "\r\n");
        EXPECT_EQ(speed_digit_for(row.configured), row.digit);
        EXPECT_EQ(link(), (LinkSnapshot{row.pending, 1, row.configured}));
        EXPECT_TRUE(status_untouched());
    }
}

TEST_F(LinkTest, SetUpLeavesTheOtherConfigurationFieldsAlone) {
    // The values differ from one another, so a field that was lost or swapped would show.
    const CommConfig configured{7, 'O', 19200, 2, 0x11111111, 0x22222222, 0x33333333};
    host.set_configured(configured);
    // One request takes the port through 600 and 9600 to 19200. All three settings must carry the
    // other fields along unchanged.
    EXPECT_EQ(read(ReadOne, 7), 1);
    const CommConfig& applied = host.port_config();
    EXPECT_EQ(applied.baud_rate, 19200u);
    EXPECT_EQ(applied.field0, configured.field0);
    EXPECT_EQ(applied.field1, configured.field1);
    EXPECT_EQ(applied.field3, configured.field3);
    EXPECT_EQ(applied.field4, configured.field4);
    EXPECT_EQ(applied.field5, configured.field5);
    EXPECT_EQ(applied.field6, configured.field6);
}

}  // namespace
}  // namespace kv::test
