// The virtual host's clock and the simulator's line time agree: commands
// arrive when the host has written them, replies are read no sooner than
// they have arrived and at the line's pace, and the trace's times follow.
#include <algorithm>

#include "sim/line_rates.h"
#include "tests/simulator_peer/simulator_link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;

// The first bracket at 9600, to the microsecond. The set-up costs only its
// 10 ms pause, so "CR\r\n" is written from 10000 us, for 4 x 1041 us on the
// host's clock. The simulator counts the same bytes from the same start at
// 1041.67 us each (rounded up): the command ends with the CR, the third
// byte, at 13125, and the reply starts 1000 us later, at 14125, its bytes
// due at 15167, 16209, 17250 and 18292. The host polls from 14164 on; in
// the line's time its four polls end at 15206, 16248, 17289 and 18331,
// each after its byte's arrival, and on its own clock at 18328. The read
// command then starts at 18331 on the line: its CR, the 11th of its 12
// bytes, arrives at 29790.
TEST_F(SimulatorLinkTest, TheFirstBracketToTheMicrosecond) {
    peer.memory().set(sim::Device::DM, 100, 42);
    ASSERT_EQ(read("RD DM00100\r\n", 7), 1);

    const std::vector<LogEntry>& log = host.log();
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log[5].call, Call::Write);
    EXPECT_EQ(log[5].time_us, 10000u);
    EXPECT_EQ(log[6].call, Call::Read);
    EXPECT_EQ(log[6].time_us, 14164u);
    EXPECT_EQ(log[6].count, 4u);
    EXPECT_EQ(log[7].call, Call::Write);
    EXPECT_EQ(log[7].time_us, 18328u);

    const std::vector<sim::Event>& events = peer.events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[1].kind, sim::EventKind::Received);
    EXPECT_EQ(events[1].time_us, 13125u);
    EXPECT_EQ(events[2].kind, sim::EventKind::Sent);
    EXPECT_EQ(events[2].time_us, 14125u);
    EXPECT_EQ(events[3].kind, sim::EventKind::Received);
    EXPECT_EQ(events[3].text, "RD DM00100");
    EXPECT_EQ(events[3].time_us, 29790u);

    ASSERT_EQ(traces.size(), 3u);
    EXPECT_EQ(traces[0].record.sent_time, 10u);
    EXPECT_EQ(traces[0].record.reply_time, 18u);
    EXPECT_EQ(traces[1].record.sent_time, 18u);
}

struct Exchange {
    const LogEntry* write;
    const LogEntry* read;  // the run of polls that got the reply's bytes
    const sim::Event* received;
    const sim::Event* sent;
    const TraceCopy* trace;
};

// Every exchange of a request with a speed change, at both rates. A command
// starts on the line when the host writes it, or when the reply before it
// ended on the line if that is later (by the host's rounding, under 1 us a
// byte); its CR, the byte before the LF, arrives one line time of the bytes
// up to it later. The reply starts one turnaround after that. The host's
// run of polls ends, on the line's time, after the reply's last byte has
// arrived and less than one idle poll later. The trace gives the write's
// start and the end of the reply on the host's clock.
TEST_F(SimulatorLinkTest, EveryExchangeKeepsBothClocksInStep) {
    host.set_configured_rate(115200);
    peer.memory().set(sim::Device::DM, 100, 42);
    ASSERT_EQ(read("RDS DM00100 48\r\n", 48 * 6 + 1), 1);

    std::vector<const LogEntry*> writes;
    std::vector<const LogEntry*> reads;
    for (const LogEntry& entry : host.log()) {
        if (entry.call == Call::Write) {
            writes.push_back(&entry);
        } else if (entry.call == Call::Read) {
            reads.push_back(&entry);
        }
    }
    std::vector<const sim::Event*> received;
    std::vector<const sim::Event*> sent;
    for (const sim::Event& event : peer.events()) {
        if (event.kind == sim::EventKind::Received) {
            received.push_back(&event);
        } else if (event.kind == sim::EventKind::Sent) {
            sent.push_back(&event);
        }
    }
    // CR, SP 4, CQ at 9600 and 115200; CR, RDS, CQ at 115200.
    ASSERT_EQ(writes.size(), 6u);
    ASSERT_EQ(reads.size(), 6u);
    ASSERT_EQ(received.size(), 6u);
    ASSERT_EQ(sent.size(), 6u);
    ASSERT_EQ(traces.size(), 6u);

    uint64_t previous_run_end = 0;  // on the line's time
    uint64_t previous_run_bytes = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        const Exchange x{writes[i], reads[i], received[i], sent[i], &traces[i]};
        SCOPED_TRACE(escape_bytes(x.write->bytes));
        const uint32_t rate = x.write->rate;
        const uint64_t length = x.write->bytes.size();
        const uint64_t line_start = std::max(x.write->time_us, previous_run_end);
        EXPECT_LE(line_start - x.write->time_us, previous_run_bytes);
        EXPECT_EQ(x.received->time_us, line_start + sim::line_time_us(rate, length - 1));
        EXPECT_EQ(x.received->text + "\r\n", x.write->bytes);

        EXPECT_EQ(x.sent->time_us, x.received->time_us + 1000);
        EXPECT_EQ(x.sent->text, x.read->bytes);
        EXPECT_EQ(x.sent->baud, x.read->rate);
        const uint64_t last_due = x.sent->time_us + sim::line_time_us(x.sent->baud, x.sent->text.size());
        const uint64_t run_end = x.read->time_us + sim::line_time_us(x.read->rate, x.read->count);
        EXPECT_GE(run_end, last_due);
        EXPECT_LT(run_end, last_due + 1000);

        const uint64_t host_read_end =
            x.read->time_us + VirtualHost::line_time_us(x.read->rate, x.read->count);
        EXPECT_EQ(x.trace->record.sent_time, x.write->time_us / 1000);
        EXPECT_EQ(x.trace->record.reply_time, host_read_end / 1000);
        EXPECT_EQ(x.trace->sent, x.write->bytes);
        EXPECT_EQ(x.trace->reply, x.read->bytes);
        previous_run_end = run_end;
        previous_run_bytes = x.read->count;
    }
}

// A long reply is read in one run of polls at every rate: the host, which
// counts 1041 us a byte at 9600, does not overtake the line's 1041.67.
TEST_F(SimulatorLinkTest, ALongReplyIsReadInOneRun) {
    for (uint32_t rate : {9600u, 19200u, 38400u, 57600u, 115200u}) {
        SCOPED_TRACE(rate);
        TearDown();
        traces.clear();
        SetUp();
        use_simulator({});
        host.set_configured_rate(rate);
        set_request(2000, 1);  // the reply takes 1.2 s at 9600
        // 199 items: the longest reply the driver takes is 1200 bytes.
        const std::string command = "RDS DM00100 199\r\n";
        ASSERT_EQ(read(command, 199 * 6 + 1), 1);
        const std::vector<LogEntry>& log = host.log();
        auto entry = std::find_if(log.begin(), log.end(), [&](const LogEntry& e) {
            return e.call == Call::Write && e.bytes == command;
        });
        ASSERT_NE(entry, log.end());
        ++entry;
        if (entry != log.end() && entry->call == Call::Idle) {
            ++entry;
        }
        ASSERT_NE(entry, log.end());
        EXPECT_EQ(entry->call, Call::Read);
        EXPECT_EQ(entry->count, 1195u);
        ASSERT_NE(entry + 1, log.end());
        EXPECT_EQ((entry + 1)->call, Call::Write) << "the close follows at once";
    }
}

}  // namespace
}  // namespace kv::test
