#include "poll_planner.h"

#include <gtest/gtest.h>

#include "tag_fixture.h"

namespace kvgate {
namespace {

std::vector<std::string> names(const TagFixture& fixture, const PollRequest& request) {
    std::vector<std::string> out;
    for (size_t tag : request.tags) out.push_back(fixture.config.tags[tag].name);
    return out;
}

TEST(KvgatePollPlanner, MergesDueNeighboursOnOneDeviceWithinTheSpan) {
    // DM100-101, DM102 (touching), DM103-104 as a float, DM110 (a gap),
    // EM102 (another device), MR1000 bits and DM100.3 bits.
    const TagFixture fixture(
        "[line]\nspan = 5\n" + tag_text("a", "DM100", 0, 100, "count = 2") + tag_text("b", "DM102", 2, 100) +
        tag_text("c", "DM103", 3, 100, "format = \"float\"") + tag_text("d", "DM105", 5, 100) +
        tag_text("gap", "DM110", 6, 100) + tag_text("em", "EM102", 7, 100) +
        tag_text("relays", "MR1014", 0, 100, "format = \"bit\"\ncount = 4") +
        tag_text("more", "MR1102", 4, 100, "format = \"bit\""));
    PollPlanner planner(fixture.map, fixture.intervals(), fixture.config.line.span, 1000);
    PollRequest request;

    ASSERT_TRUE(planner.next(1000, request));
    EXPECT_EQ(names(fixture, request), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(request.first_element, 100u);
    EXPECT_EQ(request.elements, 5u);  // d would make 6, past the span
    ASSERT_TRUE(planner.next(1000, request));
    EXPECT_EQ(names(fixture, request), (std::vector<std::string>{"d"}));
    ASSERT_TRUE(planner.next(1000, request));
    EXPECT_EQ(names(fixture, request), (std::vector<std::string>{"gap"}));
    ASSERT_TRUE(planner.next(1000, request));
    EXPECT_EQ(names(fixture, request), (std::vector<std::string>{"em"}));
    // MR1014-MR1101 and MR1102 are neighbours across the channel boundary.
    ASSERT_TRUE(planner.next(1000, request));
    EXPECT_EQ(names(fixture, request), (std::vector<std::string>{"relays", "more"}));
    EXPECT_TRUE(request.bits);
    EXPECT_EQ(request.first_element, 10u * 16 + 14);
    EXPECT_EQ(request.elements, 5u);
    EXPECT_FALSE(planner.next(1000, request));
    EXPECT_EQ(planner.next_due_ms(), 1100u);
}

TEST(KvgatePollPlanner, TagsOnOtherIntervalsMergeOnlyWhenDueTogether) {
    const TagFixture fixture(tag_text("fast", "DM0", 0, 100) + tag_text("slow", "DM1", 1, 300));
    PollPlanner planner(fixture.map, fixture.intervals(), 64, 0);
    std::vector<std::vector<std::string>> reads;
    for (uint64_t now = 0; now <= 300; now += 100) {
        PollRequest request;
        while (planner.next(now, request)) reads.push_back(names(fixture, request));
    }
    EXPECT_EQ(reads, (std::vector<std::vector<std::string>>{
                         {"fast", "slow"}, {"fast"}, {"fast"}, {"fast", "slow"}}));
    EXPECT_EQ(planner.overruns(), 0u);
    const std::vector<PlannedRead> plan = planner.plan();
    ASSERT_EQ(plan.size(), 2u);  // statically they never share a read
    EXPECT_EQ(plan[0].interval_ms, 100u);
    EXPECT_EQ(plan[1].interval_ms, 300u);
}

TEST(KvgatePollPlanner, OldestDueGoesFirstAndMissedIntervalsAreOverruns) {
    // Three unrelated tags; the line is so slow that each read takes 250 ms.
    const TagFixture fixture(tag_text("a", "DM0", 0, 100) + tag_text("b", "EM0", 1, 200) +
                             tag_text("c", "FM0", 2, 1000));
    PollPlanner planner(fixture.map, fixture.intervals(), 64, 0);
    std::vector<std::string> order;
    uint64_t now = 0;
    for (int reads = 0; reads < 6; ++reads) {
        PollRequest request;
        ASSERT_TRUE(planner.next(now, request));
        order.push_back(names(fixture, request)[0]);
        now += 250;
    }
    // At 250 b (due 0) goes before a (due 100); at 750 a is polled for its
    // slot at 100 and has missed 6 more; b at 250 missed 1, at 1000 (due
    // 400) 3; a at 1250 (due 800) 4.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a", "b", "a"}));
    EXPECT_EQ(planner.overruns(), 14u);
    // A tag that is late by less than its interval missed nothing.
    const TagFixture calm(tag_text("x", "DM0", 0, 100));
    PollPlanner relaxed(calm.map, calm.intervals(), 64, 0);
    PollRequest request;
    ASSERT_TRUE(relaxed.next(99, request));
    ASSERT_TRUE(relaxed.next(150, request));
    EXPECT_EQ(relaxed.overruns(), 0u);
    ASSERT_TRUE(relaxed.next(420, request));  // due 200: 300 and 400 were missed
    EXPECT_EQ(relaxed.overruns(), 2u);
    EXPECT_EQ(relaxed.next_due_ms(), 500u);  // the interval keeps its phase
}

TEST(KvgatePollPlanner, AWrittenTagIsReadAtTheNextChanceAndRoundsGiveTheCycleTime) {
    const TagFixture fixture(tag_text("a", "DM0", 0, 1000) + tag_text("b", "EM0", 1, 1000));
    PollPlanner planner(fixture.map, fixture.intervals(), 64, 0);
    PollRequest request;
    ASSERT_TRUE(planner.next(0, request));
    EXPECT_EQ(planner.cycle_ms(), 0u);
    EXPECT_EQ(planner.rounds(), 0u);
    ASSERT_TRUE(planner.next(40, request));
    EXPECT_EQ(planner.cycle_ms(), 40u);  // both read: one round in 40 ms
    EXPECT_EQ(planner.rounds(), 1u);
    EXPECT_FALSE(planner.next(500, request));
    planner.make_due(1, 500);
    ASSERT_TRUE(planner.next(500, request));
    EXPECT_EQ(names(fixture, request), std::vector<std::string>{"b"});
    EXPECT_EQ(planner.next_due_ms(), 1000u);
}

TEST(KvgatePollPlanner, AFailingTagBacksOffAloneWhileItsNeighboursKeepTheirIntervals) {
    // a, b and lost are neighbours on DM and merge while all is well.
    const TagFixture fixture(tag_text("a", "DM0", 0, 100) + tag_text("b", "DM1", 1, 100) +
                             tag_text("lost", "DM2", 2, 100) + tag_text("daily", "EM0", 3, 86400000));
    PollPlanner planner(fixture.map, fixture.intervals(), 64, 0);
    PollRequest request;
    ASSERT_TRUE(planner.next(0, request));
    EXPECT_EQ(names(fixture, request), (std::vector<std::string>{"a", "b", "lost"}));
    ASSERT_TRUE(planner.next(0, request));  // daily
    planner.failed(2, 10);
    EXPECT_TRUE(planner.backing_off(2));
    EXPECT_EQ(planner.current_interval_ms(2), 200u);

    // Its neighbours go on at their interval, without it; it is tried
    // alone, ever less often: 10 + 200, then 400 and 800 later.
    using Read = std::pair<uint64_t, std::vector<std::string>>;
    std::vector<Read> reads;
    for (uint64_t now = 100; now <= 1500; now += 100) {
        while (planner.next(now, request)) {
            reads.emplace_back(now, names(fixture, request));
            if (request.tags == std::vector<size_t>{2}) planner.failed(2, now);
        }
    }
    const std::vector<std::string> ab{"a", "b"};
    const std::vector<std::string> lost{"lost"};
    const std::vector<Read> expected = {
        {100, ab},  {200, ab},  {300, lost}, {300, ab},  {400, ab},  {500, ab},
        {600, ab},  {700, ab},  {700, lost}, {800, ab},  {900, ab},  {1000, ab},
        {1100, ab}, {1200, ab}, {1300, ab},  {1400, ab}, {1500, ab}, {1500, lost},
    };
    EXPECT_EQ(reads, expected);
    // Waiting out a back-off misses no interval.
    EXPECT_EQ(planner.overruns(), 0u);
    // Doubling stops at the limit; a success ends it; a long interval is
    // never shortened by it.
    for (int failure = 0; failure < 20; ++failure) planner.failed(2, 2000);
    EXPECT_EQ(planner.current_interval_ms(2), backoff_limit_ms);
    planner.succeeded(2);
    EXPECT_FALSE(planner.backing_off(2));
    EXPECT_EQ(planner.current_interval_ms(2), 100u);
    planner.failed(3, 2000);
    EXPECT_EQ(planner.current_interval_ms(3), 86400000u);
    planner.retry_now(3, 2100);
    EXPECT_FALSE(planner.backing_off(3));
    EXPECT_LE(planner.next_due_ms(), 2100u);
}

}  // namespace
}  // namespace kvgate
