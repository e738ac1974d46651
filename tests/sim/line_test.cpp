// The line: rates, breaks, timing and the framing of command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/line_rates.h"
#include "wire.h"

namespace kv::sim::testing {
namespace {

TEST(Line, BytesAtAnotherRateAreLostInBothDirections) {
    Wire wire;
    wire.baud = 19200;
    EXPECT_EQ(wire.command("CR"), "");
    // Four bytes: the two letters plus the CR and LF that command adds.
    EXPECT_EQ(wire.sim.stats().lost_input_bytes, 4u);
    EXPECT_FALSE(wire.sim.bracket_open());

    // Sent at the controller's rate but read at another: the reply is lost.
    wire.baud = 9600;
    wire.send_only("CR\r\n");
    wire.baud = 19200;
    EXPECT_EQ(wire.drain(), "");
    EXPECT_EQ(wire.sim.stats().lost_output_bytes, 4u);
    EXPECT_TRUE(wire.sim.bracket_open()) << "the command itself arrived";

    wire.baud = 9600;
    EXPECT_EQ(wire.command("CQ"), "CF\r\n");
}

TEST(Line, SpeedCommandSwitchesTheRateOnceItsOkIsOut) {
    Wire wire;
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    wire.send_only("SP 2\r\n");
    // The acknowledgement goes out at the old rate; the switch follows its
    // last byte.
    std::string ok;
    // Holds the due time of the byte just taken, so after the loop it marks the end of the
    // acknowledgement, where the switch must happen.
    uint64_t last_due = 0;
    while (wire.sim.next_due_us() != Simulator::Never) {
        last_due = wire.sim.next_due_us();
        // One microsecond before each byte is complete the old rate must still hold, the last byte
        // included.
        EXPECT_EQ(wire.sim.rate(last_due - 1), 9600u);
        uint8_t b;
        ASSERT_TRUE(wire.sim.next_byte(9600, last_due, &b));
        ok.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(ok, "OK\r\n");
    EXPECT_EQ(wire.sim.rate(last_due), 38400u);
    // The loop took the bytes from the simulator directly, so the wire's clock has to catch up
    // before the next command.
    wire.now = last_due;

    EXPECT_EQ(wire.command("CQ"), "") << "the host still at 9600 is not heard";
    wire.baud = 38400;
    EXPECT_EQ(wire.command("CQ"), "CF\r\n");
    EXPECT_EQ(wire.command("CR"), "CC\r\n");
    EXPECT_EQ(wire.command("SP 4"), "OK\r\n");
    wire.baud = 115200;
    // Answered without a new CR, so the open bracket survives a speed change.
    EXPECT_EQ(wire.command("RD DM00000"), "00000\r\n");
    EXPECT_EQ(wire.command("SP 0"), "OK\r\n");
    wire.baud = 9600;
    EXPECT_EQ(wire.command("RD DM00000"), "00000\r\n");
}

TEST(Line, BreakResetsTheRateClosesTheBracketAndDropsThePartialCommand) {
    Wire wire;
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    ASSERT_EQ(wire.command("SP 3"), "OK\r\n");
    wire.baud = 57600;
    // No CR ends this text, so it stays buffered as an unfinished line when the break comes.
    wire.send_only("RD DM0");
    wire.sim.on_break(wire.now += 1000);
    EXPECT_EQ(wire.sim.rate(wire.now), 9600u);
    EXPECT_FALSE(wire.sim.bracket_open());
    EXPECT_EQ(wire.command("CR"), "") << "still at 57600";
    wire.baud = 9600;
    EXPECT_EQ(wire.command("RD DM00000"), "E1\r\n") << "the break closed the bracket";
    EXPECT_EQ(wire.command("CR"), "CC\r\n") << "the partial command before the break was dropped";
}

TEST(Line, BreakDropsReplyBytesNotYetDue) {
    Wire wire;
    wire.send_only("CR\r\n");
    uint64_t first_due = wire.sim.next_due_us();
    // One microsecond before the first byte is complete, so the whole reply is still pending and
    // must vanish.
    wire.sim.on_break(first_due - 1);
    EXPECT_EQ(wire.sim.next_due_us(), Simulator::Never);
    EXPECT_EQ(wire.drain(), "");

    // Bytes already on their way when the break comes stay received.
    wire.send_only("CR\r\n");
    uint64_t second_due = 0;
    uint8_t b;
    wire.now = wire.sim.next_due_us();
    ASSERT_TRUE(wire.sim.next_byte(9600, wire.now, &b));
    second_due = wire.sim.next_due_us();
    // The break falls exactly on the second byte's due time. That byte counts as arrived and stays
    // readable, while the CR and LF after it are dropped, so the drain returns a single C.
    wire.sim.on_break(second_due);
    EXPECT_EQ(wire.drain(), "C");
}

TEST(Line, FixedRateSurvivesBreakAndSpeedCommand) {
    Settings settings;
    settings.fixed_rate = 38400;
    Wire wire(settings);
    EXPECT_EQ(wire.command("CR"), "") << "nothing is heard at 9600";
    wire.baud = 38400;
    EXPECT_EQ(wire.command("CR"), "CC\r\n");
    wire.sim.on_break(wire.now);
    EXPECT_EQ(wire.sim.rate(wire.now), 38400u);
    EXPECT_FALSE(wire.sim.bracket_open()) << "a break still closes the bracket";
    EXPECT_EQ(wire.command("CR"), "CC\r\n");
    // The speed command is still acknowledged with a fixed rate; it just has no effect, as the
    // next exchange at 38400 shows.
    EXPECT_EQ(wire.command("SP 1"), "OK\r\n");
    EXPECT_EQ(wire.command("CQ"), "CF\r\n") << "the fixed rate did not follow the speed command";
    EXPECT_EQ(wire.sim.rate(wire.now), 38400u);
}

// A reply's byte k is handed out when its 10 bits have fully arrived:
// CR arrival + turnaround + (k + 1) bytes of line time.
TEST(Line, BytesComeDueAtTheirLineTimeAfterTheTurnaround) {
    struct Case {
        uint32_t baud;
        uint32_t turnaround_us;
    };
    // With 9600 baud and a 1000 us turnaround, the CR arrives at t0 + 3125, the reply starts at t0
    // + 4125, and its first byte is due 1042 later at t0 + 5167.
    for (Case c : {Case{9600, 1000}, Case{19200, 0}, Case{115200, 2500}}) {
        Settings settings;
        settings.turnaround_us = c.turnaround_us;
        Wire wire(settings);
        if (c.baud != 9600) {
            ASSERT_EQ(wire.command("CR"), "CC\r\n");
            // Digit 1 selects 19200 and anything else here is taken as 115200, so a case at
            // another rate needs its own digit.
            char digit = c.baud == 19200 ? '1' : '4';
            ASSERT_EQ(wire.command(std::string("SP ") + digit), "OK\r\n");
            wire.baud = c.baud;
            // Confirms the new rate and closes the bracket again, so the measured CR starts from
            // the same state in all cases.
            ASSERT_EQ(wire.command("CQ"), "CF\r\n");
        }
        // The 5 ms gap keeps the earlier exchange from pushing back the measured reply.
        const uint64_t t0 = wire.now + 5000;
        wire.now = t0;
        wire.send_only("CR\r\n");
        // The CR is the third byte; the LF that follows does not delay the reply.
        uint64_t cr_arrival = t0 + line_time_us(c.baud, 3);
        uint64_t start = cr_arrival + c.turnaround_us;
        const char expected[] = "CC\r\n";
        for (size_t k = 0; k < 4; ++k) {
            // Due times are computed from the start of the reply, not summed byte by byte, so
            // rounding does not build up.
            uint64_t due = start + line_time_us(c.baud, k + 1);
            EXPECT_EQ(wire.sim.next_due_us(), due) << c.baud << " byte " << k;
            uint8_t b;
            // Asking too early must fail without using up the byte, since the next call expects to
            // get it.
            EXPECT_FALSE(wire.sim.next_byte(c.baud, due - 1, &b)) << c.baud << " byte " << k << " early";
            ASSERT_TRUE(wire.sim.next_byte(c.baud, due, &b));
            EXPECT_EQ(b, static_cast<uint8_t>(expected[k]));
        }
        EXPECT_EQ(wire.sim.next_due_us(), Simulator::Never);
    }
    // Rounding applies to the total: one byte is 1041.67 us and gives 1042, but three give exactly
    // 3125, not 3 times 1042.
    EXPECT_EQ(line_time_us(9600, 1), 1042u);
    EXPECT_EQ(line_time_us(9600, 3), 3125u);
}

TEST(Line, PipelinedCommandsAreAnsweredInOrderBackToBack) {
    Settings settings;
    settings.turnaround_us = 0;
    Wire wire(settings);
    // All three commands are sent before any reply is read. RD gets a value and not E1 only if CR
    // was carried out first, so the order of execution is checked too.
    wire.send_only("CR\r\nRD DM00000\r\nCQ\r\n");
    std::vector<uint64_t> due;
    std::string got;
    while (wire.sim.next_due_us() != Simulator::Never) {
        // Collected for the spacing check below, which allows one microsecond less than a byte
        // time because rounded due times can lie 1041 apart.
        due.push_back(wire.sim.next_due_us());
        uint8_t b;
        ASSERT_TRUE(wire.sim.next_byte(9600, due.back(), &b));
        got.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(got, "CC\r\n00000\r\nCF\r\n");
    // One transmitter: no two bytes overlap on the line.
    for (size_t k = 1; k < due.size(); ++k) EXPECT_GE(due[k] - due[k - 1], line_time_us(9600, 1) - 1) << k;
}

TEST(Line, CommandsEndAtCrAndOnlyALineFeedRightAfterItIsIgnored) {
    Wire wire;
    // The simulator has to remember the CR between sends: the reply comes without waiting for an
    // LF, and the LF arriving later must not start a new line.
    EXPECT_EQ(wire.send("CR\r"), "CC\r\n");
    EXPECT_EQ(wire.send("\n"), "") << "the LF after the CR, sent on its own";
    EXPECT_EQ(wire.send("CQ\rCR\r\n"), "CF\r\nCC\r\n");
    // The LF of the previous line was already skipped, so this second one becomes the first
    // character of the command and spoils it.
    EXPECT_EQ(wire.send("\nCQ\r\n"), "E1\r\n") << "an LF that follows no CR is part of the line";
    EXPECT_EQ(wire.send("\r\n"), "E1\r\n") << "an empty line";
}

TEST(Line, OverlongCommandIsAnsweredWithCommandError) {
    Wire wire;
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    // Well past the limit, so the surplus must be discarded up to the CR. Left over, it would show
    // up as a second error or damage the next command.
    std::string longline = "RD " + std::string(Simulator::MaxLine + 10, '1');
    EXPECT_EQ(wire.command(longline), "E1\r\n");
    EXPECT_EQ(wire.command("RD DM00000"), "00000\r\n") << "the next line is read afresh";
}

TEST(Line, EventsReportFramesBreaksAndRateChanges) {
    Wire wire;
    std::vector<Event> events;
    wire.sim.set_event_sink([&](const Event& e) { events.push_back(e); });
    wire.command("CR");
    wire.command("SP 1");
    // The controller is at 19200 by now, so this CQ is lost. It is reported as one event with its
    // CR and LF, whereas a received command is reported without them.
    wire.baud = 600;
    wire.command("CQ");
    wire.sim.on_break(wire.now + 10);
    std::vector<std::pair<EventKind, std::string>> seen;
    for (const Event& e : events) seen.emplace_back(e.kind, e.text);
    std::vector<std::pair<EventKind, std::string>> expected = {
        {EventKind::Received, "CR"}, {EventKind::Sent, "CC\r\n"},  {EventKind::Received, "SP 1"},
        {EventKind::Sent, "OK\r\n"}, {EventKind::RateChanged, ""}, {EventKind::Lost, "CQ\r\n"},
        {EventKind::Break, ""},      {EventKind::RateChanged, ""},
    };
    EXPECT_EQ(seen, expected);
    // Stops the test before the fixed indexes below could run past the end of the list.
    ASSERT_EQ(events.size(), expected.size());
    // RateChanged carries the new rate, 19200 after SP 1 and 9600 after the break, while Lost
    // carries the rate the host sent at.
    EXPECT_EQ(events[4].baud, 19200u);
    EXPECT_EQ(events[5].baud, 600u);
    EXPECT_EQ(events[7].baud, 9600u);
    EXPECT_GT(events[1].time_us, events[0].time_us);
}

}  // namespace
}  // namespace kv::sim::testing
