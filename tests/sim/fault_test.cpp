// Faults on replies: reproducible from a seed, forced on demand, and each
// kind shaped as documented.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/error_replies.h"
#include "wire.h"

namespace kv::sim::testing {
namespace {

// Checks the faults the simulated controller puts on its replies, random ones first and then ones
// forced by a test. The random tests call run_traffic, which drives a new Wire and reduces its
// Sent events to a list that two runs can be compared by. The ForcedFault tests queue a fault with
// force_faults before sending a command, since it applies to the replies that come next, then
// check the text, the timing, the log event or the controller's state. An Error fault must leave
// that state alone, while a dropped reply must not undo its command.
struct Observed {
    FaultKind kind;
    char digit;
    std::string text;
    bool operator==(const Observed& o) const { return kind == o.kind && digit == o.digit && text == o.text; }
};

// The same traffic as the driver makes it: open, a read, a write, close.
std::vector<Observed> run_traffic(const FaultSettings& faults, int cycles) {
    Settings settings;
    settings.faults = faults;
    // A new Wire for each call, so no state carries over and two calls with the same settings must
    // give the same list.
    Wire wire(settings);
    std::vector<Observed> seen;
    wire.sim.set_event_sink([&](const Event& e) {
        // The digit is kept only for Error faults and is NUL otherwise, so a digit that shapes
        // nothing cannot make two runs differ.
        if (e.kind == EventKind::Sent)
            seen.push_back(
                {e.fault.kind, e.fault.kind == FaultKind::Error ? e.fault.error_digit : '\0', e.text});
    });
    for (int i = 0; i < cycles; ++i) {
        wire.command("CR");
        wire.command("RDS DM00100 4");
        wire.command("WR DM00200 00001");
        wire.command("CQ");
    }
    return seen;
}

TEST(Faults, SameSeedGivesTheSameFaultsAndDetails) {
    FaultSettings faults;
    faults.per_million = 300'000;
    faults.seed = 42;
    std::vector<Observed> a = run_traffic(faults, 250), b = run_traffic(faults, 250);
    // 250 cycles of four commands give 1000 events. Dropped replies are among them, so a drop must
    // still raise its Sent event.
    ASSERT_EQ(a.size(), 1000u);
    EXPECT_TRUE(a == b);

    std::set<FaultKind> kinds;
    size_t faulted = 0;
    for (const Observed& o : a) {
        kinds.insert(o.kind);
        if (o.kind != FaultKind::None) ++faulted;
    }
    // The set also holds None, so the count matches only if FaultKindCount includes it.
    EXPECT_EQ(kinds.size(), FaultKindCount) << "every kind, and clean replies, occur";
    // 300'000 per million of 1000 replies is 300 expected; the bounds leave 100 either way. The
    // seed is fixed, so the number does not vary between runs.
    EXPECT_GT(faulted, 200u);
    EXPECT_LT(faulted, 400u);

    faults.seed = 43;
    EXPECT_FALSE(run_traffic(faults, 250) == a);
}

TEST(Faults, RateZeroNeverAndOneMillionAlwaysFaults) {
    FaultSettings faults;
    faults.per_million = 0;
    for (const Observed& o : run_traffic(faults, 100)) ASSERT_EQ(o.kind, FaultKind::None);
    faults.per_million = 1'000'000;
    for (const Observed& o : run_traffic(faults, 100)) ASSERT_NE(o.kind, FaultKind::None);
}

TEST(Faults, RandomFaultsKeepToTheChosenKindsAndDigits) {
    FaultSettings faults;
    faults.per_million = 1'000'000;
    faults.kinds = fault_bit(FaultKind::Error);
    faults.error_digits = "25";
    std::set<std::string> replies;
    for (const Observed& o : run_traffic(faults, 50)) {
        ASSERT_EQ(o.kind, FaultKind::Error);
        replies.insert(o.text);
    }
    // Comparing whole sets checks both ways: no digit outside "25" appears, and each of the two
    // turns up within the 200 replies.
    EXPECT_EQ(replies, (std::set<std::string>{"E2\r\n", "E5\r\n"}));
}

class ForcedFault : public ::testing::Test {
  protected:
    // The fault rate is left at its default. The tests below count on clean replies wherever they
    // force nothing, so that default must not inject faults.
    ForcedFault() {
        Settings settings;
        settings.faults.seed = 7;
        // DelayPostponesTheReplyByTheConfiguredTime expects this same number; change both
        // together.
        settings.faults.delay_us = 150'000;
        wire = Wire(settings);
    }
    Wire wire;
};

TEST_F(ForcedFault, EachKindShapesTheReplyAsDocumented) {
    const std::string clean = "CC\r\n";
    struct Case {
        FaultKind kind;
        // A plain function pointer, so the lambdas can capture nothing and get the clean reply as
        // an argument.
        bool (*shaped)(const std::string& clean, const std::string& got);
    };
    const Case cases[] = {
        {FaultKind::None, [](const std::string& c, const std::string& g) { return g == c; }},
        {FaultKind::Leading,
         [](const std::string& c, const std::string& g) {
             // One to three bytes come before the reply, which stays whole at the end: 5 to 7
             // bytes for the 4 of "CC\r\n".
             return g.size() > c.size() && g.size() <= c.size() + 3 && g.substr(g.size() - c.size()) == c;
         }},
        {FaultKind::Noise,
         [](const std::string& c, const std::string& g) {
             // One byte: a parity error's NUL, or two of its bits flipped.
             if (g.size() != c.size()) return false;
             int differ = 0;
             bool shaped = true;
             for (size_t i = 0; i < c.size(); ++i) {
                 if (g[i] == c[i]) continue;
                 ++differ;
                 // The cast keeps only the low eight bits. Where char is signed, 0x43 changed to
                 // 0xC2 would give a negative int with 26 bits set instead of the 2 that were
                 // flipped.
                 const auto flipped = static_cast<uint8_t>(g[i] ^ c[i]);
                 shaped = shaped && (g[i] == '\0' || __builtin_popcount(flipped) == 2);
             }
             return differ == 1 && shaped;
         }},
        {FaultKind::Drop, [](const std::string&, const std::string& g) { return g.empty(); }},
        {FaultKind::Truncate,
         [](const std::string& c, const std::string& g) {
             // A proper prefix, here 1 to 3 bytes; an empty reply counts as Drop, not Truncate.
             return !g.empty() && g.size() < c.size() && c.substr(0, g.size()) == g;
         }},
        {FaultKind::Corrupt,
         [](const std::string& c, const std::string& g) {
             if (g.size() != c.size()) return false;
             int differ = 0;
             for (size_t i = 0; i < c.size(); ++i) differ += g[i] != c[i];
             return differ == 1;
         }},
        {FaultKind::Extra,
         [](const std::string& c, const std::string& g) {
             return g.size() > c.size() && g.size() <= c.size() + 3 && g.substr(0, c.size()) == c;
         }},
        {FaultKind::Delay, [](const std::string& c, const std::string& g) { return g == c; }},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {  // the details vary: many draws
            // The digit only fills the struct here, as no Error fault is among the cases. CR is
            // sent again without a CQ between, so it must answer CC with the bracket already open
            // too.
            wire.sim.force_faults({c.kind, '1'});
            std::string got = wire.command("CR");
            EXPECT_TRUE(c.shaped(clean, got)) << fault_name(c.kind) << ": \"" << escape_text(got) << '"';
        }
    }
}

// Of 1 to 3 flipped bits, an odd count fails the parity check and arrives
// as its NUL, two arrive as the changed byte; both happen, at any position.
TEST_F(ForcedFault, NoiseIsAParityErrorOrTwoFlippedBits) {
    // RDS is refused outside the bracket, so it is opened first, before any fault is forced.
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    const std::string clean = "00000 00000 00000 00000\r\n";
    uint32_t parity_errors = 0, changed = 0;
    std::set<size_t> positions;
    for (int round = 0; round < 300; ++round) {
        wire.sim.force_faults({FaultKind::Noise, '1'});
        const std::string got = wire.command("RDS DM00000 4");
        ASSERT_EQ(got.size(), clean.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == clean[i]) continue;
            positions.insert(i);
            (got[i] == '\0' ? parity_errors : changed) += 1;
        }
    }
    // One changed byte in each of 300 rounds; a round that changed none or two would move the sum.
    EXPECT_EQ(parity_errors + changed, 300u);
    // One flipped bit or three: two chances in three.
    EXPECT_GT(parity_errors, 160u);
    // Two thirds of 300 is 200, with 40 allowed either way.
    EXPECT_LT(parity_errors, 240u);
    EXPECT_EQ(positions.size(), clean.size()) << "every byte of the reply can be hit";
}

TEST_F(ForcedFault, DelayPostponesTheReplyByTheConfiguredTime) {
    wire.send_only("CR\r\n");
    // Used below as a duration although it is a point in time, which holds because the clock reads
    // 0 at the first send.
    uint64_t normal = wire.sim.next_due_us();
    // The first reply must be gone, or next_due_us would still report it instead of the delayed
    // one.
    wire.drain();
    // Moves the clock on by 10 ms and keeps the new time as the start of the second command.
    uint64_t t = wire.now += 10'000;
    wire.sim.force_faults({FaultKind::Delay, '1'});
    wire.send_only("CR\r\n");
    EXPECT_EQ(wire.sim.next_due_us() - t, normal + 150'000);
}

TEST_F(ForcedFault, ErrorReplyOfAnyDigitAndTheCommandIsNotCarriedOut) {
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    // A std::string, because a loop over the literal itself would also visit its closing NUL.
    for (char digit : std::string("0123456789")) {
        wire.sim.force_faults({FaultKind::Error, digit});
        EXPECT_EQ(wire.command("WR DM00100 00009"), error_reply(digit));
    }
    EXPECT_EQ(wire.sim.memory().get(Device::DM, 100), 0u);
    // Closes the bracket without a fault, so that a CR carried out despite its E1 would show as an
    // open one.
    ASSERT_EQ(wire.command("CQ"), "CF\r\n");
    wire.sim.force_faults({FaultKind::Error, '1'});
    EXPECT_EQ(wire.command("CR"), "E1\r\n");
    EXPECT_FALSE(wire.sim.bracket_open());
}

// The log shows, beside an injected error reply, the reply the controller
// would have given: what the host lost. Working it out carries nothing out.
TEST_F(ForcedFault, ErrorReplyRecordsTheReplyItReplacedAndChangesNothing) {
    std::vector<Event> sent;
    wire.sim.set_event_sink([&](const Event& e) {
        if (e.kind == EventKind::Sent) sent.push_back(e);
    });
    wire.sim.memory().set(Device::DM, 100, 1234);
    struct Case {
        const char* command;
        const char* replaced;
    };
    // The order matters: had the refused CR opened the bracket, the RD after it would not have E1
    // as its intended reply.
    const Case cases[] = {
        {"CR", "CC\r\n"},          // refused: the bracket stays closed
        {"RD DM00100", "E1\r\n"},  // outside the bracket
    };
    for (const Case& c : cases) {
        wire.sim.force_faults({FaultKind::Error, '2'});
        EXPECT_EQ(wire.command(c.command), "E2\r\n") << c.command;
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().intended, c.replaced) << c.command;
        EXPECT_EQ(sent.back().text, "E2\r\n");
    }
    EXPECT_FALSE(wire.sim.bracket_open());
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    // Digit 0 is forced for these, so the E0 sent differs from each intended reply, even from the
    // E4 that WR AT0 earns by itself.
    const Case open_cases[] = {
        {"RDS DM00100 2", "01234 00000\r\n"},
        {"WR DM00100 00009", "OK\r\n"},
        {"ST MR00105", "OK\r\n"},
        {"WS T0005 0000000100", "OK\r\n"},
        {"SP 2", "OK\r\n"},
        {"WR AT0 1", "E4\r\n"},
        {"CQ", "CF\r\n"},
    };
    for (const Case& c : open_cases) {
        wire.sim.force_faults({FaultKind::Error, '0'});
        EXPECT_EQ(wire.command(c.command), "E0\r\n") << c.command;
        EXPECT_EQ(sent.back().intended, c.replaced) << c.command;
    }
    EXPECT_TRUE(wire.sim.bracket_open()) << "a refused CQ closed the bracket";
    EXPECT_EQ(wire.sim.memory().get(Device::DM, 100), 1234u);
    EXPECT_EQ(wire.sim.memory().get(Device::MR, 105), 0u);
    EXPECT_EQ(wire.sim.memory().get(Device::T, 5, Field::Set), 0u);
    // Looks 100 ms ahead, so that a rate change still waiting for its reply to go out would be
    // seen too.
    EXPECT_EQ(wire.sim.rate(wire.now + 100'000), 9600u) << "a refused SP changed the rate";
    EXPECT_EQ(wire.command("RD DM00100"), "01234\r\n");
}

TEST_F(ForcedFault, DroppedReplyStillCarriesTheCommandOut) {
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    wire.sim.force_faults({FaultKind::Drop, '1'});
    EXPECT_EQ(wire.command("WR DM00100 00009"), "");
    EXPECT_EQ(wire.sim.memory().get(Device::DM, 100), 9u);
    // A speed change whose OK is lost still happens.
    wire.sim.force_faults({FaultKind::Drop, '1'});
    EXPECT_EQ(wire.command("SP 2"), "");
    EXPECT_EQ(wire.sim.rate(wire.now), 38400u);
}

TEST_F(ForcedFault, ForcedFaultsCoverTheNextNRepliesThenRandomOnesResume) {
    // At this rate each reply that is not forced gets a fault, so the two clean ones below can
    // only come from the forced None entries.
    wire.sim.faults().set_rate(1'000'000);
    wire.sim.force_faults({FaultKind::None, '1'}, 2);
    wire.sim.force_faults({FaultKind::Drop, '1'}, 2);
    EXPECT_EQ(wire.command("CR"), "CC\r\n");
    EXPECT_EQ(wire.command("CQ"), "CF\r\n");
    EXPECT_EQ(wire.command("CR"), "");
    EXPECT_EQ(wire.command("CQ"), "");
    EXPECT_EQ(wire.sim.faults().forced_pending(), 0u);
    wire.command("CR");
    // Four forced replies and one random; the dropped ones count as replies too.
    EXPECT_EQ(wire.sim.stats().replies, 5u);
    EXPECT_EQ(wire.sim.stats().faults[static_cast<int>(FaultKind::None)], 2u)
        << "after the forced ones, the random rate of one million faults every reply";
}

}  // namespace
}  // namespace kv::sim::testing
