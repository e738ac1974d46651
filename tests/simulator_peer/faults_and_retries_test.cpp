// Faults on the simulated line and the driver's retries: one forced fault
// per case, then a seeded run of random faults.
#include <cstdio>

#include "tests/simulator_peer/simulator_link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string ReadDm100 = "RD DM00100\r\n";

struct ForcedFault {
    const char* name;
    uint32_t clean_replies;  // replies before the faulty one: 0 the "CC", 1 the command's reply
    sim::Fault fault;
    std::vector<uint8_t> results;  // every trace's result, in order
};

// Each fault costs one failed reply, and the retry (a repeated step, or for
// an error reply to the command a new cycle) brings the read through.
TEST_F(SimulatorLinkTest, AForcedFaultIsRetriedAndTheReadSucceeds) {
    const ForcedFault cases[] = {
        {"dropped data reply", 1, {sim::FaultKind::Drop}, {0, TimedOut, 0, 0}},
        {"truncated data reply", 1, {sim::FaultKind::Truncate}, {0, TimedOut, 0, 0}},
        {"delayed data reply", 1, {sim::FaultKind::Delay}, {0, TimedOut, 0, 0}},
        {"bytes ahead of the data reply", 1, {sim::FaultKind::Leading}, {0, BadFrame, 0, 0}},
        {"corrupted CC", 0, {sim::FaultKind::Corrupt}, {BadFrame, 0, 0, 0}},
        {"E0 to the open", 0, {sim::FaultKind::Error, '0'}, {ErrorReplyE0, 0, 0, 0}},
        {"E1 to the command", 1, {sim::FaultKind::Error, '1'}, {0, ErrorReplyE1E4, 0, 0, 0, 0}},
    };
    for (const ForcedFault& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        traces.clear();
        accepted.clear();
        SetUp();
        // A delay longer than the time-out but shorter than two: the late
        // reply comes while the repeated command waits and stands for its
        // reply (the same text); the repeated command's own reply then comes
        // during the close and is skipped ahead of the "CF".
        sim::Settings settings;
        settings.faults.delay_us = 150'000;
        use_simulator(settings);
        peer.memory().set(sim::Device::DM, 100, 42);
        set_request(100, 2);
        if (row.clean_replies > 0) {
            peer.simulator().force_faults({sim::FaultKind::None}, row.clean_replies);
        }
        peer.simulator().force_faults(row.fault, 1);

        EXPECT_EQ(read(ReadDm100, 7), 1);
        EXPECT_THAT(trace_results(), ElementsAreArray(row.results));
        EXPECT_THAT(accepted, ElementsAre("00042\r\n"));
        EXPECT_TRUE(status_untouched());
        EXPECT_EQ(peer.simulator().stats().faults[static_cast<uint32_t>(row.fault.kind)], 1u);
        EXPECT_FALSE(peer.simulator().bracket_open());
    }
}

// A dropped "OK" means the controller wrote the value and the driver wrote
// it again; an error reply means it refused, and the new cycle writes it.
TEST_F(SimulatorLinkTest, AWriteWhoseReplyFaultedIsCarriedOutOnTheRetry) {
    const ForcedFault cases[] = {
        {"dropped OK", 1, {sim::FaultKind::Drop}, {0, TimedOut, 0, 0}},
        {"E1 to the write", 1, {sim::FaultKind::Error, '1'}, {0, ErrorReplyE1E4, 0, 0, 0, 0}},
    };
    for (const ForcedFault& row : cases) {
        SCOPED_TRACE(row.name);
        TearDown();
        traces.clear();
        accepted.clear();
        SetUp();
        use_simulator({});
        set_request(100, 2);
        peer.simulator().force_faults({sim::FaultKind::None}, row.clean_replies);
        peer.simulator().force_faults(row.fault, 1);
        EXPECT_EQ(write("WR DM00100 00042\r\n"), 1);
        EXPECT_EQ(peer.memory().get(sim::Device::DM, 100), 42u);
        EXPECT_THAT(trace_results(), ElementsAreArray(row.results));
        EXPECT_TRUE(status_untouched());
    }
}

// Random faults from a seed, of the kinds a driver can detect: every
// request still ends with the right value, and every fault the simulator
// applied shows as exactly one failed reply in the trace.
TEST_F(SimulatorLinkTest, SeededRandomFaultsAreEachRetriedOnce) {
    sim::Settings settings;
    settings.faults.per_million = 100'000;
    settings.faults.seed = 20240611;
    settings.faults.kinds = sim::fault_bit(sim::FaultKind::Drop) | sim::fault_bit(sim::FaultKind::Truncate) |
                            sim::fault_bit(sim::FaultKind::Error);
    // The replies the driver retries: E0, E1 and E4 are refusals that a new
    // cycle repeats, E6 to E9 bad frames. E2, E3 and E5 end a request at once.
    settings.faults.error_digits = "014679";
    use_simulator(settings);
    host.set_configured_rate(19200);
    set_request(60, 5);

    for (uint32_t round = 0; round < 30; ++round) {
        const uint32_t number = 100 + round % 7;
        const uint32_t value = 1000 + round * 37;
        char command[32];
        std::snprintf(command, sizeof command, "WR DM%05u %05u\r\n", number, value);
        ASSERT_EQ(write(command), 1) << "round " << round;
        std::snprintf(command, sizeof command, "RD DM%05u\r\n", number);
        accepted.clear();
        ASSERT_EQ(read(command, 7), 1) << "round " << round;
        char reply[16];
        std::snprintf(reply, sizeof reply, "%05u\r\n", value);
        EXPECT_THAT(accepted, ElementsAre(reply)) << "round " << round;
        EXPECT_EQ(peer.memory().get(sim::Device::DM, number), value);
    }

    const sim::Stats& stats = peer.simulator().stats();
    uint64_t faulted = 0;
    for (uint32_t kind = 1; kind < sim::FaultKindCount; ++kind) {
        faulted += stats.faults[kind];
    }
    EXPECT_GT(stats.faults[static_cast<uint32_t>(sim::FaultKind::Drop)], 0u);
    EXPECT_GT(stats.faults[static_cast<uint32_t>(sim::FaultKind::Truncate)], 0u);
    EXPECT_GT(stats.faults[static_cast<uint32_t>(sim::FaultKind::Error)], 0u);
    uint64_t failed_replies = 0;
    for (const TraceCopy& trace : traces) {
        failed_replies += trace.record.result != 0 ? 1 : 0;
    }
    EXPECT_EQ(failed_replies, faulted);
    EXPECT_TRUE(status_untouched());
}

}  // namespace
}  // namespace kv::test
