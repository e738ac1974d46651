// The link engine against the simulated controller: the set-up at 9600, the
// speed change to the configured rate, and the fall-back to a controller
// that already runs at it.
#include "tests/simulator_peer/simulator_link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string WriteDm100 = "WR DM00100 00042\r\n";
const std::string ReadDm100 = "RD DM00100\r\n";
constexpr int32_t OneWordReply = 7;  // "00042\r\n"

// The speed bracket at 9600 whose close already goes at 38400.
const std::vector<std::string> SpeedChangeTo38400 = {
    "write@9600 CR\r\n",  "read CC\r\n", "write@9600 SP 2\r\n", "read OK\r\n", "set_config 38400",
    "write@38400 CQ\r\n", "idle 1",      "read CF\r\n"};

uint32_t dm(SimulatorPeer& peer, uint32_t number) {
    return peer.memory().get(sim::Device::DM, number);
}

TEST_F(SimulatorLinkTest, SetUpAt9600ThenAWriteAndAReadOfTheSameWord) {
    EXPECT_EQ(write(WriteDm100), 1);
    expect_transcript(joined(set_up_at(9600), bracket_at(9600, WriteDm100, "OK\r\n")));
    EXPECT_EQ(dm(peer, 100), 42u);
    EXPECT_THAT(peer.line(),
                ElementsAre("break", "heard 9600 CR", "sent 9600 CC\r\n", "heard 9600 WR DM00100 00042",
                            "sent 9600 OK\r\n", "heard 9600 CQ", "sent 9600 CF\r\n"));

    host.clear_log();
    EXPECT_EQ(read(ReadDm100, OneWordReply), 1);
    // The link stays set up: no second break.
    expect_transcript(bracket_at(9600, ReadDm100, "00042\r\n"));
    EXPECT_THAT(accepted, ElementsAre("OK\r\n", "00042\r\n"));
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(link_state.link_set_up, 1);
    EXPECT_EQ(link_state.saved_baud_rate, 9600u);
    EXPECT_FALSE(peer.simulator().bracket_open());
    EXPECT_EQ(peer.simulator().stats().lost_input_bytes, 0u);
    EXPECT_EQ(peer.simulator().stats().lost_output_bytes, 0u);
}

// A controller that follows "SP": it answers "OK" at 9600 and hears only
// 38400 from then on, so the close of the speed bracket must already go at
// 38400 for the request to succeed without a time-out.
TEST_F(SimulatorLinkTest, SpeedChangeTo38400AgainstAControllerFollowingSp) {
    host.set_configured_rate(38400);
    peer.memory().set(sim::Device::DM, 100, 42);
    EXPECT_EQ(read(ReadDm100, OneWordReply), 1);
    const std::vector<std::string> first_request =
        joined(joined(set_up_at(38400), SpeedChangeTo38400), bracket_at(38400, ReadDm100, "00042\r\n"));
    expect_transcript(first_request);
    EXPECT_THAT(peer.line(),
                ElementsAre("break", "heard 9600 CR", "sent 9600 CC\r\n", "heard 9600 SP 2",
                            "sent 9600 OK\r\n", "rate 38400", "heard 38400 CQ", "sent 38400 CF\r\n",
                            "heard 38400 CR", "sent 38400 CC\r\n", "heard 38400 RD DM00100",
                            "sent 38400 00042\r\n", "heard 38400 CQ", "sent 38400 CF\r\n"));
    EXPECT_THAT(accepted, ElementsAre("00042\r\n"));
    EXPECT_EQ(peer.simulator().rate(host.now_us()), 38400u);
    std::vector<uint32_t> port_rates;
    for (const PortRateChange& change : peer.port_rates()) {
        port_rates.push_back(change.baud);
    }
    EXPECT_THAT(port_rates, ElementsAre(600, 9600, 38400));
    EXPECT_EQ(link_state.speed_change_pending, 0);
    EXPECT_EQ(link_state.saved_baud_rate, 38400u);
    EXPECT_TRUE(status_untouched());

    // A time-out forgets the link: the next request breaks, which brings the
    // controller back to 9600, and changes the speed again.
    peer.simulator().force_faults({sim::FaultKind::Drop}, 1);
    host.clear_log();
    EXPECT_EQ(read(ReadDm100, OneWordReply), 0);
    expect_transcript({"write@38400 CR\r\n", "idle 101"});
    EXPECT_EQ(status.code, StatusTimedOut);
    EXPECT_EQ(link_state.link_set_up, 0);
    host.clear_log();
    traces.clear();
    EXPECT_EQ(read(ReadDm100, OneWordReply), 1);
    expect_transcript(first_request);
    EXPECT_THAT(trace_results(), ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(peer.simulator().rate(host.now_us()), 38400u);
}

// The controller's port is set to 38400 and stays there: the "CR" at 9600 is
// lost, the driver times out once and goes to the configured rate without
// counting the attempt, and never sends the speed command.
TEST_F(SimulatorLinkTest, FallBackToAControllerFixedAt38400) {
    sim::Settings fixed;
    fixed.fixed_rate = 38400;
    use_simulator(fixed);
    peer.memory().set(sim::Device::DM, 100, 42);
    host.set_configured_rate(38400);
    set_request(100, 1);
    EXPECT_EQ(read(ReadDm100, OneWordReply), 1);
    expect_transcript(joined(joined(set_up_at(38400), {"write@9600 CR\r\n", "idle 101", "set_config 38400"}),
                             bracket_at(38400, ReadDm100, "00042\r\n")));
    EXPECT_THAT(peer.line(), ElementsAre("break", "lost 9600 CR\r\n", "heard 38400 CR", "sent 38400 CC\r\n",
                                         "heard 38400 RD DM00100", "sent 38400 00042\r\n", "heard 38400 CQ",
                                         "sent 38400 CF\r\n"));
    EXPECT_THAT(trace_results(), ElementsAre(TimedOut, 0, 0, 0));
    EXPECT_THAT(accepted, ElementsAre("00042\r\n"));
    EXPECT_EQ(link_state.speed_change_pending, 0);
    EXPECT_TRUE(status_untouched());

    // The write that follows goes straight to 38400.
    host.clear_log();
    EXPECT_EQ(write("WR DM00100 00007\r\n"), 1);
    expect_transcript(bracket_at(38400, "WR DM00100 00007\r\n", "OK\r\n"));
    EXPECT_EQ(dm(peer, 100), 7u);
    EXPECT_EQ(peer.simulator().stats().lost_output_bytes, 0u);
}

// A controller fixed at a rate other than the configured one is never
// reached: the request fails on time-outs and sends nothing the controller
// hears.
TEST_F(SimulatorLinkTest, AControllerAtAnotherRateIsNeverHeard) {
    sim::Settings fixed;
    fixed.fixed_rate = 57600;
    use_simulator(fixed);
    host.set_configured_rate(19200);
    set_request(50, 2);
    EXPECT_EQ(write(WriteDm100), 0);
    EXPECT_EQ(status.code, StatusTimedOut | 64);
    EXPECT_EQ(peer.simulator().stats().commands, 0u);
    EXPECT_THAT(peer.simulator().stats().lost_input_bytes, ::testing::Gt(0u));
    EXPECT_EQ(dm(peer, 100), 0u);
    for (const std::string& entry : peer.line()) {
        EXPECT_TRUE(entry == "break" || entry.rfind("lost ", 0) == 0) << entry;
    }
    EXPECT_THAT(accepted, IsEmpty());
}

}  // namespace
}  // namespace kv::test
