// The soak's judgement: what an element may hold after failed writes, and
// the class of damage behind a read that succeeded with a wrong value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counters.h"
#include "soak/corruption.h"
#include "soak/shadow.h"
#include "time_limits.h"

namespace kvsoak {
namespace {

// Each scenario works on its own element, 0 to 3, so what one leaves behind cannot change the
// next. Within a scenario the order of calls matters, because check() also settles an element that
// has several candidates.
TEST(Shadow, FailedWritesLeaveCandidatesThatAReadSettles) {
    Shadow shadow(4);
    // Starts at a value the shadow does not hold, so the 0 expected below must have been stored by
    // known().
    uint32_t v = 99;
    ASSERT_TRUE(shadow.known(0, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(shadow.check(0, 0), Shadow::Check::Match);
    EXPECT_EQ(shadow.check(0, 5), Shadow::Check::Mismatch);

    // A failed write of 7 over 0: either value is right, anything else wrong.
    shadow.maybe_written(1, 7);
    // An element with two possible values is not known, even though its candidates can be listed.
    EXPECT_FALSE(shadow.known(1, &v));
    EXPECT_EQ(shadow.candidates(1), (std::vector<uint32_t>{0, 7}));
    // A mismatch must not settle anything: both candidates have to survive this read, or the 7
    // that follows would not be accepted as a resync.
    EXPECT_EQ(shadow.check(1, 3), Shadow::Check::Mismatch);
    EXPECT_EQ(shadow.check(1, 7), Shadow::Check::Resynced);
    EXPECT_EQ(shadow.check(1, 0), Shadow::Check::Mismatch) << "settled on 7";

    // A successful write after failed ones is the one value.
    shadow.maybe_written(2, 1);
    shadow.maybe_written(2, 2);
    // The candidates 0, 1 and 2 collected so far are all dropped, since a confirmed write decides
    // what the element holds.
    shadow.written(2, 3);
    EXPECT_EQ(shadow.candidates(2), (std::vector<uint32_t>{3}));

    // Too many failed writes in a row: the next read settles any value.
    for (uint32_t k = 1; k <= 20; ++k) shadow.maybe_written(3, k);
    // An empty list means that any value is possible, not that none is. Code that walks the
    // candidates must treat this case apart.
    EXPECT_TRUE(shadow.candidates(3).empty());
    // 12345 was never written, yet it is accepted, once. That read makes it the single known
    // value, so the same value then gives Match instead of Resynced.
    EXPECT_EQ(shadow.check(3, 12345), Shadow::Check::Resynced);
    EXPECT_EQ(shadow.check(3, 12345), Shadow::Check::Match);
}

// Items have a fixed width, so a field is found by its position and not by searching for
// separators. This keeps later fields in place when a separator is damaged.
TEST(ReplyLayout, FieldsAndSeparators) {
    // A word item is five digits and one separator, so item i starts at byte 6 * i. Item 2 covers
    // bytes 12 to 16; item 3 would start at 18, the final LF, and so yields an empty field.
    const std::string words = "00012 65535 00000\r\n";
    EXPECT_EQ(item_field(words, WordItem, 0), "00012");
    EXPECT_EQ(item_field(words, WordItem, 2), "00000");
    EXPECT_EQ(item_field(words, WordItem, 3), "") << "past the reply";
    EXPECT_TRUE(separators_intact(words, WordItem, 3));
    EXPECT_FALSE(separators_intact("00012,65535 00000\r\n", WordItem, 3));
    // The literal is split because a hex escape takes every hex digit after it: the zeros of the
    // next word would otherwise become part of the escape.
    EXPECT_FALSE(
        separators_intact("00012 65535\x80"
                          "00000\r\n",
                          WordItem, 3));

    // A timer item takes 24 bytes: a digit, a comma, ten digits, a comma, ten digits and a
    // separator. The field compared is the last number, at offset 13 of the item.
    const std::string timers = "1,0000000005,0000000100 0,0000000000,4294967295\r\n";
    EXPECT_EQ(item_field(timers, TimerSetItem, 0), "0000000100");
    EXPECT_EQ(item_field(timers, TimerSetItem, 1), "4294967295");
    EXPECT_TRUE(separators_intact(timers, TimerSetItem, 2));
    std::string bad_comma = timers;
    // Offset 12 in the second item is its second comma, so commas inside an item are checked as
    // well as the spaces between items, and not just in the first item.
    bad_comma[24 + 12] = ';';
    EXPECT_FALSE(separators_intact(bad_comma, TimerSetItem, 2));
    std::string bad_first = timers;
    bad_first[1] = '.';
    EXPECT_FALSE(separators_intact(bad_first, TimerSetItem, 2));

    EXPECT_EQ(item_field("0 1 1\r\n", RelayItem, 1), "1");
    EXPECT_TRUE(separators_intact("0 1 1\r\n", RelayItem, 3));
    EXPECT_FALSE(separators_intact("0 1\t1\r\n", RelayItem, 3));
}

// Several rows fit more than one class and so fix the order of precedence. "99999" is one digit
// away from 19999 but counts as OutOfRange, and "00100" equals a neighbour's 100 but counts as
// DigitInRange, because one changed digit of the expected 0 explains it. Shifted is left for
// values such as 777, which no single digit change makes from 5.
TEST(Classify, EachDamageHasItsClass) {
    struct Case {
        const char* what;
        std::string field;
        uint32_t got;
        std::vector<uint32_t> candidates;
        std::vector<uint32_t> others;
        ItemLayout layout;
        Corruption expected;
    };
    // The decoded value can hide the damage, which is why the text is judged first: "99999" is
    // stored in 16 bits as 99999 - 65536 = 34463. Without text the value is compared digit by
    // digit at the item's width, so 1120 against 120 is 01120 against 00120, one digit apart. With
    // several candidates one near match is enough: 709 is one digit from 700, though two from 0.
    const Case cases[] = {
        // The fault of the first soaks: "4\xB2544" decoded as 32472.
        {"high byte in a word",
         "4\xB2"
         "544",
         32472,
         {42544},
         {},
         WordItem,
         Corruption::NonDigit},
        {"NUL from a parity error",
         std::string("00\0"
                     "12",
                     5),
         65048,
         {12},
         {},
         WordItem,
         Corruption::NonDigit},
        {"letter decoded as 10", "0012A", 130, {120}, {}, WordItem, Corruption::NonDigit},
        {"non-digit in a timer set value", "00000001:0", 130, {100}, {}, TimerSetItem, Corruption::NonDigit},
        {"five digits above 65535", "99999", 34463, {19999}, {}, WordItem, Corruption::OutOfRange},
        {"ten digits above 4294967295",
         "9294967295",
         699999999,
         {4294967295u},
         {},
         TimerSetItem,
         Corruption::OutOfRange},
        {"relay digit 2", "2", 0, {1}, {}, RelayItem, Corruption::RelayDigit},
        {"relay non-digit", "\x80", 1, {0}, {}, RelayItem, Corruption::NonDigit},
        {"another element's value", "00777", 777, {5}, {777, 9}, WordItem, Corruption::Shifted},
        {"one digit changed, in range", "00125", 125, {120}, {}, WordItem, Corruption::DigitInRange},
        {"one digit changed into a neighbour's value",
         "00100",
         100,
         {0},
         {100},
         WordItem,
         Corruption::DigitInRange},
        {"a digit changed among candidates", "00709", 709, {0, 700}, {}, WordItem, Corruption::DigitInRange},
        {"relay flipped", "1", 1, {0}, {}, RelayItem, Corruption::DigitInRange},
        {"two digits changed", "00211", 211, {120}, {}, WordItem, Corruption::Other},
        // Without the reply text, only the value tells.
        {"no text, one digit", "", 1120, {120}, {}, WordItem, Corruption::DigitInRange},
        {"no text, unrelated", "", 40000, {120}, {}, WordItem, Corruption::Other},
    };
    // Names are compared instead of enum values so that a failure prints the classes in words.
    for (const Case& c : cases)
        EXPECT_EQ(corruption_name(classify(c.field, c.got, c.candidates, c.others, c.layout)),
                  std::string(corruption_name(c.expected)))
            << c.what;
}

// The undetectable class is held against every read made, failed ones
// included: a damaged reply the driver refused was a read the damage hit.
TEST(CorruptionTotals, SplitTheClassesAndCountUndetectableOnesPerMillionReads) {
    Counters c;
    c.by_operation[static_cast<uint32_t>(Operation::ReadWords)] = 3000;
    c.by_operation[static_cast<uint32_t>(Operation::ReadTimerSets)] = 1500;
    c.by_operation[static_cast<uint32_t>(Operation::ReadRelays)] = 500;
    // Writes and forces are filled in to show that they stay out of the divisor: only 3000 + 1500
    // + 500 = 5000 reads count.
    c.by_operation[static_cast<uint32_t>(Operation::WriteWords)] = 7000;
    c.by_operation[static_cast<uint32_t>(Operation::ForceRelay)] = 2000;
    c.corruptions[static_cast<uint32_t>(Corruption::NonDigit)] = 4;
    c.corruptions[static_cast<uint32_t>(Corruption::BadSeparator)] = 1;
    c.corruptions[static_cast<uint32_t>(Corruption::DigitInRange)] = 2;
    const CorruptionTotals totals = corruption_totals(c);
    EXPECT_EQ(totals.detectable, 5u);
    EXPECT_EQ(totals.undetectable, 2u);
    EXPECT_EQ(totals.reads, 5000u);
    // 2 undetectable corruptions in 5000 reads make 2 * 1,000,000 / 5000 = 400.
    EXPECT_DOUBLE_EQ(totals.undetectable_per_million_reads, 400.0);
    EXPECT_DOUBLE_EQ(corruption_totals(Counters{}).undetectable_per_million_reads, 0.0) << "no reads yet";
}

// A request's steps as a trace shows them: each step `took` ms from its
// send to its reply, back to back from time 0.
struct Step {
    StepKind kind;
    uint32_t took;
    // 0 is success. In the cases below 3 is a time-out, 6 an error reply and 2 another failed
    // attempt.
    uint8_t result;
    // The default is the size of "CR\r\n" and "CQ\r\n", so opens and closes can leave it out.
    uint32_t length = 4;
    bool speed_command = false;
};

std::vector<StepTime> steps_of(const std::vector<Step>& steps, uint32_t start_ms = 0) {
    std::vector<StepTime> times;
    uint32_t now = start_ms;
    for (const Step& s : steps) {
        StepTime t;
        t.kind = s.kind;
        t.sent_ms = now;
        // Moves the clock on and stamps the reply in one go, so the next step is sent at the
        // moment this one ended. Steps of 1, 3 and 1 ms run 0-1, 1-4 and 4-5. The 32-bit sum may
        // wrap.
        t.reply_ms = now += s.took;
        t.result = s.result;
        t.sent_length = s.length;
        t.speed_command = s.speed_command;
        times.push_back(t);
    }
    return times;
}

// The request's whole duration is passed apart from the stamps, which lets a case add time that
// belongs to no step.
uint64_t sum_us(const std::vector<Step>& steps) {
    uint64_t ms = 0;
    for (const Step& s : steps) ms += s.took;
    return ms * 1000;
}

// Two counts are tested. Failures of one step in a row end when that step succeeds. Error replies
// to a command are counted across cycles: the successful close and open between two refusals do
// not reset them, only a successful command does.
TEST(TimeLimits, EachStepWithinItsTimeOutAndEachStepTriedNoMoreThanTheRetriesAllow) {
    const Step open{StepKind::Open, 1, 0}, command{StepKind::Command, 3, 0, 16}, close{StepKind::Close, 1, 0};
    // The failed steps last 103 or 104 ms, within every step limit, so the cases built from them
    // can only break a retry rule.
    const Step open_timed_out{StepKind::Open, 103, 3}, command_refused{StepKind::Command, 103, 6, 16};
    const Step close_bad{StepKind::Close, 104, 2};
    const Step speed{StepKind::Command, 2, 0, 6, true}, open_bad{StepKind::Open, 104, 2};
    // A 100 ms time-out, 3 retries and 115200 baud. With 10 bits to a byte on the line, 16 bytes
    // take 1.4 ms, rounded up to 2.
    const RequestLimits limits{100, 3, 115200};
    const struct {
        const char* what;
        std::vector<Step> steps;
        uint64_t extra_us;  // time besides the steps
        // The exact message expected, or empty when the request keeps its limits. Steps are
        // numbered from 1.
        std::string breach;
    } cases[] = {
        {"clean", {open, command, close}, 0, ""},
        {"with the link set-up's pause", {open, command, close}, 10'000, ""},
        {"three opens timed out, then through",
         {open_timed_out, open_timed_out, open_timed_out, open, command, close},
         0,
         ""},
        // The first time-out may be the one a pending speed change does not
        // count (the driver then starts over at the configured rate).
        {"a fourth timed-out open after the uncounted one",
         {open_timed_out, open_timed_out, open_timed_out, open_timed_out},
         0,
         ""},
        {"a fifth",
         {open_timed_out, open_timed_out, open_timed_out, open_timed_out, open_timed_out},
         0,
         "step 5: 5 failed attempts of one step in a row, with 3 retries"},
        {"a fourth failed open, the first time-out behind",
         {open_timed_out, open, command, close, open_bad, open_bad, open_bad, open_bad},
         0,
         "step 8: 4 failed attempts of one step in a row, with 3 retries"},
        {"a fourth timed-out open once the speed change is through",
         {open, speed, close, open_timed_out, open_timed_out, open_timed_out, open_timed_out},
         0,
         "step 7: 4 failed attempts of one step in a row, with 3 retries"},
        {"failures of different steps do not add up",
         {open_timed_out, open_timed_out, open, command, close_bad, close_bad, close_bad},
         0,
         ""},
        {"three cycles refused",
         {open, command_refused, close, open, command_refused, close, open, command_refused, close},
         0,
         ""},
        {"a fourth refused cycle",
         {open, command_refused, close, open, command_refused, close, open, command_refused, close, open,
          command_refused},
         0,
         "step 11: 4 error replies to one command, with 3 retries"},
        {"a refusal after the command got through is a new chunk's",
         {open, command_refused, close, open, command_refused, close, open, command, close, open,
          command_refused, close},
         0,
         ""},
        // 16 bytes at 115200 take 2 ms; 4 ms of slack.
        {"a command step at its limit", {open, {StepKind::Command, 106, 3, 16}}, 0, ""},
        {"a command step past it",
         {open, {StepKind::Command, 107, 3, 16}},
         0,
         "step 2 took 107 ms, more than its 100 ms time-out allows (106 ms)"},
        // An open may go at 9600 during the speed change: 5 ms for 4 bytes.
        {"an open step at its limit", {{StepKind::Open, 109, 3}}, 0, ""},
        {"an open step past it",
         {{StepKind::Open, 110, 3}},
         0,
         "step 1 took 110 ms, more than its 100 ms time-out allows (109 ms)"},
        // Three steps: the pause, a millisecond for each and two more.
        {"time outside the steps at its limit", {open, command, close}, 15'000, ""},
        {"time outside the steps past it",
         {open, command, close},
         15'001,
         "the request took 20.0 ms, its 3 steps 5 ms"},
    };
    // In the last case the steps take 5 ms and the extra time is 15.001 ms. The message shows 20.0
    // ms, so one microsecond past the limit is caught but not visible in the text.
    for (const auto& c : cases) {
        EXPECT_EQ(time_limit_breach(steps_of(c.steps), sum_us(c.steps) + c.extra_us, limits), c.breach)
            << c.what;
    }
    // The stamps wrap at 2^32 ms; the step's time does not.
    EXPECT_EQ(time_limit_breach(steps_of({open_timed_out, open}, 0xFFFFFFF0u), 104'000, limits), "");
}

// The speed command stays an ordinary Command and only carries a flag, which ends the allowance
// for one uncounted time-out.
TEST(TimeLimits, StepsAreKnownByTheTextSent) {
    const struct {
        const char* text;
        StepKind kind;
        bool speed;
    } cases[] = {
        {"CR\r\n", StepKind::Open, false},
        {"CQ\r\n", StepKind::Close, false},
        {"SP 4\r\n", StepKind::Command, true},
        {"RDS DM00100 48\r\n", StepKind::Command, false},
        {"ST MR00503\r\n", StepKind::Command, false},
    };
    for (const auto& c : cases) {
        const auto length = static_cast<uint32_t>(std::string(c.text).size());
        const StepTime step = step_of_text(c.text, length);
        EXPECT_EQ(step.kind, c.kind) << c.text;
        EXPECT_EQ(step.speed_command, c.speed) << c.text;
        // The length includes CR and LF, since the time limit of a step is worked out from all the
        // bytes on the line.
        EXPECT_EQ(step.sent_length, length) << c.text;
    }
}

}  // namespace
}  // namespace kvsoak
