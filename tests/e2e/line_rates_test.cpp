// The line speed end to end: the speed change to every rate against a
// controller that follows "SP", a configured rate the speed digits cannot
// name, and the fall-back to a controller that already runs at the
// configured rate and never hears the driver at 9600.
#include <algorithm>
#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/host_calls.h"

namespace kv::test {
namespace {

using ::testing::ElementsAreArray;

struct RateRow {
    uint32_t rate;
    char digit;
};

const RateRow rate_rows[] = {{19200, '1'}, {38400, '2'}, {57600, '3'}, {115200, '4'}};

std::string at(uint32_t rate, const std::string& what) {
    return what.substr(0, what.find(' ')) + " " + std::to_string(rate) + what.substr(what.find(' '));
}

// One bracket as the simulator sees it at `rate`.
std::vector<std::string> bracket(uint32_t rate, const std::string& command, const std::string& reply) {
    return {at(rate, "heard CR"),      at(rate, "sent CC\r\n"), at(rate, "heard " + command),
            at(rate, "sent " + reply), at(rate, "heard CQ"),    at(rate, "sent CF\r\n")};
}

std::string rate_name(const ::testing::TestParamInfo<RateRow>& info) {
    return std::to_string(info.param.rate);
}

class SpeedChange : public EndToEndTest, public ::testing::WithParamInterface<RateRow> {};

// The first request changes the speed; the controller answers "OK" at 9600
// and listens at the new rate from then on, and every later operation runs
// at that rate without losing a byte.
TEST_P(SpeedChange, EveryOperationAtTheNewRate) {
    const RateRow row = GetParam();
    start(row.rate);
    memory().set(sim::Device::DM, 100, 42);

    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{42, 0}));
    const std::vector<std::string> speed_bracket = {"break",
                                                    "heard 9600 CR",
                                                    "sent 9600 CC\r\n",
                                                    std::string("heard 9600 SP ") + row.digit,
                                                    "sent 9600 OK\r\n",
                                                    "rate " + std::to_string(row.rate),
                                                    at(row.rate, "heard CQ"),
                                                    at(row.rate, "sent CF\r\n")};
    EXPECT_THAT(peer.line(),
                ElementsAreArray(joined(speed_bracket, bracket(row.rate, "RD DM00100", "00042\r\n"))));
    EXPECT_EQ(host.port_rate(), row.rate);

    size_t mark = peer.line().size();
    set_request({0, 101, 0, 2, 1, 0});
    buffer.fill({7, 0});
    request.data = buffer.data();
    EXPECT_EQ(write(), 1);
    EXPECT_THAT(line_from(mark), ElementsAreArray(bracket(row.rate, "WR DM00101 00007", "OK\r\n")));
    EXPECT_EQ(memory().get(sim::Device::DM, 101), 7u);

    mark = peer.line().size();
    set_request({128, 1, 5, 1, 1, 0});
    EXPECT_EQ(force(1), 1);
    EXPECT_THAT(line_from(mark), ElementsAreArray(bracket(row.rate, "ST CR0105", "OK\r\n")));
    EXPECT_EQ(memory().get(sim::Device::CR, 105), 1u);

    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(peer.simulator().stats().lost_input_bytes, 0u);
    EXPECT_EQ(peer.simulator().stats().lost_output_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, SpeedChange, ::testing::ValuesIn(rate_rows), rate_name);

// A configured rate above 57600 other than 115200 gets the digit 4, and a
// controller that follows it goes to 115200: from then on the two ends talk
// at different rates, every byte is lost, and the request ends on a
// time-out. The next request breaks (the controller is back at 9600) and
// runs into the same wall.
TEST_F(EndToEndTest, AnOddRateAbove57600CannotBeReached) {
    start(76800);
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 0);
    EXPECT_TRUE(status_is(3));
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{GuardedBuffer::Marker, GuardedBuffer::Marker}));
    EXPECT_THAT(peer.line(), ElementsAreArray({"break", "heard 9600 CR", "sent 9600 CC\r\n",
                                               "heard 9600 SP 4", "sent 9600 OK\r\n", "rate 115200",
                                               "lost 76800 CQ\r\n", "lost 76800 CR\r\n"}));

    const size_t mark = peer.line().size();
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 0);
    EXPECT_TRUE(status_is(3));
    EXPECT_THAT(line_from(mark), ElementsAreArray({"break", "rate 9600", "heard 9600 CR", "sent 9600 CC\r\n",
                                                   "heard 9600 SP 4", "sent 9600 OK\r\n", "rate 115200",
                                                   "lost 76800 CQ\r\n", "lost 76800 CR\r\n"}));
}

// The reply to the speed command lost on the line: the controller has
// changed its rate all the same, and the driver's time-out while the
// change is pending sends it to the configured rate too, so the read goes
// through. (The simulator switches as soon as its dropped reply would have
// started rather than once it would have gone out, and so counts the LF
// behind "SP 2" as lost; the driver is not affected, and the comparison
// leaves lost bytes out.)
TEST_F(EndToEndTest, ALostSpeedReplyStillEndsAtTheNewRate) {
    start(38400);
    memory().set(sim::Device::DM, 100, 42);
    peer.simulator().force_faults({sim::FaultKind::None}, 1);
    peer.simulator().force_faults({sim::FaultKind::Drop}, 1);
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 1);
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{42, 0}));
    std::vector<std::string> line = peer.line();
    line.erase(std::remove_if(line.begin(), line.end(),
                              [](const std::string& entry) { return entry.rfind("lost ", 0) == 0; }),
               line.end());
    EXPECT_THAT(line, ElementsAreArray(joined({"break", "heard 9600 CR", "sent 9600 CC\r\n",
                                               "heard 9600 SP 2", "sent 9600  fault=drop", "rate 38400"},
                                              bracket(38400, "RD DM00100", "00042\r\n"))));
}

// The reply to the open at 9600 lost before the speed command: the driver
// takes the time-out for a controller already at the configured rate and
// goes there, while this controller still listens at 9600. No attempt at
// the new rate is heard, whatever the retry limit; the time-out forgets the
// link, and the next request's break and speed change put both ends right.
TEST_F(EndToEndTest, ALostOpenReplyAt9600CostsTheFirstRequest) {
    start(38400);
    memory().set(sim::Device::DM, 100, 42);
    peer.simulator().force_faults({sim::FaultKind::Drop}, 1);
    set_request({0, 100, 0, 2, 1, 0});
    set_limits(1500, 3);
    EXPECT_EQ(read(), 0);
    EXPECT_TRUE(status_is(3));
    EXPECT_THAT(peer.line(),
                ElementsAreArray({"break", "heard 9600 CR", "sent 9600  fault=drop", "lost 38400 CR\r\n",
                                  "lost 38400 CR\r\n", "lost 38400 CR\r\n"}));

    const size_t mark = peer.line().size();
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 1);
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{42, 0}));
    EXPECT_EQ(line_from(mark).front(), "break");
    EXPECT_EQ(peer.simulator().rate(host.now_us()), 38400u);
}

class FixedRateController : public EndToEndTest, public ::testing::WithParamInterface<RateRow> {
  protected:
    void start_fixed() {
        sim::Settings settings;
        settings.fixed_rate = GetParam().rate;
        start(GetParam().rate, settings);
        memory().set(sim::Device::DM, 100, 42);
    }
    uint32_t rate() const { return GetParam().rate; }
};

// The open at 9600 goes unheard; the time-out sends the read to the
// configured rate, where the controller answers.
TEST_P(FixedRateController, TheFirstReadFallsBackToTheConfiguredRate) {
    start_fixed();
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 1);
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{42, 0}));
    EXPECT_THAT(peer.line(), ElementsAreArray(joined({"break", "lost 9600 CR\r\n"},
                                                     bracket(rate(), "RD DM00100", "00042\r\n"))));
    EXPECT_EQ(host.port_rate(), rate());

    // The link now runs at the rate: the next request goes straight there.
    const size_t mark = peer.line().size();
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 1);
    EXPECT_THAT(line_from(mark), ElementsAreArray(bracket(rate(), "RD DM00100", "00042\r\n")));
}

TEST_P(FixedRateController, TheFirstWriteFallsBackToTheConfiguredRate) {
    start_fixed();
    set_request({0, 100, 0, 2, 1, 0});
    buffer.fill({0x39, 0x30});
    request.data = buffer.data();
    EXPECT_EQ(write(), 1);
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(memory().get(sim::Device::DM, 100), 12345u);
    EXPECT_THAT(peer.line(), ElementsAreArray(joined({"break", "lost 9600 CR\r\n"},
                                                     bracket(rate(), "WR DM00100 12345", "OK\r\n"))));
}

// The force counts a time-out during the speed change as a failed attempt,
// so against this controller its first request never gets past the open at
// 9600 and fails with a time-out; it keeps the link, and the next read
// falls back and succeeds, after which a force goes through.
TEST_P(FixedRateController, AFirstForceTimesOutAndTheNextReadSucceeds) {
    start_fixed();
    set_request({128, 1, 5, 1, 1, 0});
    set_limits(1500, 2);
    EXPECT_EQ(force(1), 0);
    EXPECT_TRUE(status_is(67));
    EXPECT_EQ(memory().get(sim::Device::CR, 105), 0u);
    EXPECT_THAT(peer.line(), ElementsAreArray({"break", "lost 9600 CR\r\n", "lost 9600 CR\r\n"}));

    size_t mark = peer.line().size();
    set_request({0, 100, 0, 2, 1, 0});
    EXPECT_EQ(read(), 1);
    EXPECT_TRUE(status_untouched());
    EXPECT_EQ(buffer.contents(), (std::vector<uint8_t>{42, 0}));
    // No second break: the force did not forget the link.
    EXPECT_THAT(line_from(mark),
                ElementsAreArray(joined({"lost 9600 CR\r\n"}, bracket(rate(), "RD DM00100", "00042\r\n"))));

    mark = peer.line().size();
    set_request({128, 1, 5, 1, 1, 0});
    EXPECT_EQ(force(1), 1);
    EXPECT_EQ(memory().get(sim::Device::CR, 105), 1u);
    EXPECT_THAT(line_from(mark), ElementsAreArray(bracket(rate(), "ST CR0105", "OK\r\n")));
}

INSTANTIATE_TEST_SUITE_P(EveryRate, FixedRateController, ::testing::ValuesIn(rate_rows), rate_name);

}  // namespace
}  // namespace kv::test
