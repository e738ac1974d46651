// The simulator's delivery modes on the virtual line: the driver's
// requests go through in every mode, and the host gets each reply when
// the line hands it over, not when its bytes have arrived.
#include <string>

#include "sim/line_rates.h"
#include "tests/simulator_peer/simulator_link_fixture.h"

namespace kv::test {
namespace {

sim::Settings delivering(const char* mode) {
    sim::Settings settings;
    std::string error;
    EXPECT_TRUE(sim::parse_delivery(mode, &settings.delivery, &error)) << error;
    return settings;
}

TEST_F(SimulatorLinkTest, EveryDeliveryModeCarriesTheDriversRequests) {
    const char* modes[] = {"byte", "fifo:1", "fifo:14", "usb:62:16", "usb:62:1", "usb:8:2"};
    for (const char* mode : modes) {
        for (uint32_t rate : {9600u, 115200u}) {
            SCOPED_TRACE(std::string(mode) + " at " + std::to_string(rate));
            TearDown();
            traces.clear();
            accepted.clear();
            SetUp();
            use_simulator(delivering(mode));
            host.set_configured_rate(rate);
            set_request(2000, 1);  // the 48 words take 301 ms at 9600
            for (uint32_t i = 0; i < 48; ++i) peer.memory().set(sim::Device::DM, 100 + i, 10000 + i);
            std::string reply;
            for (uint32_t i = 0; i < 48; ++i) reply += std::to_string(10000 + i) + (i < 47 ? " " : "\r\n");

            EXPECT_EQ(read("RDS DM00100 48\r\n", static_cast<int32_t>(reply.size())), 1);
            EXPECT_EQ(write("WR DM00100 00007\r\n"), 1);
            EXPECT_EQ(read("RD DM00100\r\n", 7), 1);
            EXPECT_THAT(accepted, ::testing::ElementsAre(reply, "OK\r\n", "00007\r\n"));
            EXPECT_TRUE(status_untouched());
            for (uint8_t result : trace_results()) EXPECT_EQ(result, 0);
        }
    }
}

// The first bracket at 9600, as TheFirstBracketToTheMicrosecond has it:
// "CR\r\n" written from 10000 us, the reply "CC\r\n" starting at 14125, its
// bytes arriving at 15167, 16209, 17250 and 18292, and the host polling
// from 14164 on, 1 ms an idle poll. A poll that gets a byte takes a byte
// time (1041 us), so the first of the reply's polls is the first to end
// after the hand-over. Byte by byte the first byte is there by the end of
// the first poll; a FIFO hands the four over 4 character times (4167 us)
// after the last, at 22459; a USB adapter's packet goes 16 ms or 1 ms after
// its first byte, at 31167 or 16167.
TEST_F(SimulatorLinkTest, TheHostGetsTheReplyWhenTheLineHandsItOver) {
    const struct {
        const char* mode;
        uint64_t hand_over_us;
        uint64_t read_at_us;  // the first poll that ends after the hand-over
    } cases[] = {
        {"byte", 15167, 14164},
        {"fifo:14", 18292 + sim::line_time_us(9600, 4), 22164},
        {"usb:62:16", 15167 + 16'000, 30164},
        {"usb:62:1", 15167 + 1'000, 15164},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        traces.clear();
        accepted.clear();
        SetUp();
        use_simulator(delivering(c.mode));
        EXPECT_EQ(read("RD DM00100\r\n", 7), 1);
        EXPECT_EQ(peer.simulator().stats().replies, 3u);

        const std::vector<LogEntry>& log = host.log();
        size_t first_read = 0;
        while (first_read < log.size() && log[first_read].call != Call::Read) ++first_read;
        ASSERT_LT(first_read, log.size());
        EXPECT_EQ(log[first_read].time_us, c.read_at_us);
        EXPECT_EQ(log[first_read].count, 4u) << "the reply read in one run";
        EXPECT_GE(log[first_read].time_us + VirtualHost::line_time_us(9600, 1), c.hand_over_us);
        EXPECT_LT(log[first_read].time_us + VirtualHost::line_time_us(9600, 1) - c.hand_over_us, 1000u)
            << "an idle poll more than needed";
    }
}

}  // namespace
}  // namespace kv::test
