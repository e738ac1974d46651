// The reply receiver alone: framing rules, error replies, time-out, clock
// wrap, the byte limit, read errors and the close notice.
#include <array>
#include <cstring>

#include "tests/link/link_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// As a count this value is out of reach, since the receiver stops counting at 1201. Finding it
// after a receive proves that count was not written.
constexpr uint16_t Untouched = 0xBEEF;
// No reply in these tests contains this character, so a byte that still holds it was not stored
// to.
constexpr char Guard = '#';

// At 10000 baud a byte's line time is exactly 1 ms, as long as an idle poll.
class ReceiverTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        // The rate must be set after the base class's SetUp, which prepares the host that it
        // changes.
        host.set_configured_rate(10000);
        buffer.fill(Guard);
        count = Untouched;
    }

    // The receive in a given step; mode: the operation's receiver_mode.
    void expect_in(uint8_t step, uint8_t mode, int32_t pending = 0, int32_t expected_length = 0) {
        link_state.step = step;
        link_state.receiver_mode = mode;
        // With a speed change pending, the command step of a read waits for the speed command's OK
        // instead of data of the expected length.
        link_state.speed_change_pending = pending;
        link_state.expected_reply_length = expected_length;
    }

    uint8_t receive(Reply reply, uint32_t timeout_ms) {
        // No text is written here that could prompt an answer, so the reply is put on the line
        // first, timed from the present moment.
        controller.send_unasked(std::move(reply), host.now_us());
        start_ms = host.now_ms();
        return receive_reply(Port, buffer.data(), &count, timeout_ms);
    }

    // Unsigned subtraction gives the right span even across the clock's wrap: from 0xFFFFFFFE to 4
    // is 6 ms.
    uint32_t elapsed_ms() const { return host.now_ms() - start_ms; }
    std::string stored(size_t length) const { return std::string(buffer.data(), length); }

    // The 200 bytes beyond the receiver's limit of 1200 give an overrun somewhere to land where
    // the Guard check can see it.
    std::array<char, 1400> buffer{};
    uint16_t count = Untouched;
    uint32_t start_ms = 0;
};

struct FrameCase {
    const char* name;
    uint8_t step;
    uint8_t mode;
    int32_t pending;
    // Length of the data reply with its CR and LF, so five digits make 7. The fixed frames ignore
    // it: a write's OK completes at 4 bytes although 7 is set.
    int32_t expected_length;
    std::string reply;
    uint8_t result;
    uint16_t count;      // Untouched when the result is TimedOut
    std::string stored;  // the bytes at the start of the buffer
};

// Longer than the 9 ms that the longest reply in the table takes, so a good frame has time to
// complete.
constexpr uint32_t FrameTimeout = 20;

// Fixed frames skip bytes until their first letter fits, and count starts there; after that the
// first wrong byte is still stored and counted, and ends the frame. A data reply is judged by
// position instead: with length 7, byte 6 must be CR. In "x00123" the x counts as data, so byte 6
// is the 3 and the frame is bad. Plain "OK" fills four places and then waits for three bytes that
// do not come.
const FrameCase frame_cases[] = {
    {"open frame", StepOpen, ReceiverModeRead, 0, 0, "CC\r\n", Complete, 4, "CC\r\n"},
    {"stray byte skipped", StepOpen, ReceiverModeRead, 0, 0, "xCC\r\n", Complete, 4, "CC\r\n"},
    {"noise skipped", StepOpen, ReceiverModeRead, 0, 0, std::string("\x00\xFFz\r\nCC\r\n", 9), Complete, 4,
     "CC\r\n"},
    {"bad second letter", StepOpen, ReceiverModeRead, 0, 0, "CF\r\n", BadFrame, 2, "CF"},
    {"CR missing", StepOpen, ReceiverModeRead, 0, 0, "CC\n\r", BadFrame, 3, "CC\n"},
    {"LF missing", StepOpen, ReceiverModeRead, 0, 0, "CC\rx", BadFrame, 4, "CC\rx"},
    {"another step's frame is noise", StepOpen, ReceiverModeRead, 0, 0, "OK\r\n", TimedOut, Untouched, ""},
    {"close frame", StepClose, ReceiverModeRead, 0, 0, "CF\r\n", Complete, 4, "CF\r\n"},
    {"open frame in the close step", StepClose, ReceiverModeWrite, 0, 0, "CC\r\n", BadFrame, 2, "CC"},
    {"write command", StepCommand, ReceiverModeWrite, 0, 7, "OK\r\n", Complete, 4, "OK\r\n"},
    {"write command after noise", StepCommand, ReceiverModeWrite, 0, 7, "zOK\r\n", Complete, 4, "OK\r\n"},
    {"write command, bad letter", StepCommand, ReceiverModeWrite, 0, 7, "OX\r\n", BadFrame, 2, "OX"},
    {"read's speed command", StepCommand, ReceiverModeRead, 1, 7, "OK\r\n", Complete, 4, "OK\r\n"},
    {"data reply", StepCommand, ReceiverModeRead, 0, 7, "00123\r\n", Complete, 7, "00123\r\n"},
    {"data reply one short", StepCommand, ReceiverModeRead, 0, 7, "0123\r\n", BadFrame, 6, "0123\r\n"},
    {"data reply after a stray byte", StepCommand, ReceiverModeRead, 0, 7, "x00123\r\n", BadFrame, 6,
     "x00123"},
    {"OK is no data reply", StepCommand, ReceiverModeRead, 0, 7, "OK\r\n", TimedOut, Untouched, "OK\r\n"},
    {"error reply beats the data rule", StepCommand, ReceiverModeRead, 0, 7, "E0\r\n", ErrorReplyE0, 4,
     "E0\r\n"},
    {"error reply without CR", StepOpen, ReceiverModeRead, 0, 0, "E1x\n", BadFrame, 3, "E1x"},
    {"error reply without LF", StepClose, ReceiverModeRead, 0, 0, "E1\rx", BadFrame, 4, "E1\rx"},
    {"error reply cut short", StepOpen, ReceiverModeRead, 0, 0, "E1\r", TimedOut, Untouched, "E1\r"},
};

TEST_F(ReceiverTest, FramesByStep) {
    for (const FrameCase& row : frame_cases) {
        SCOPED_TRACE(row.name);
        // A row that times out expects count to be Untouched, so the value left by the row before
        // must be gone by now.
        restart();
        expect_in(row.step, row.mode, row.pending, row.expected_length);
        EXPECT_EQ(receive(row.reply, FrameTimeout), row.result);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(stored(row.stored.size()), row.stored);
        // Skipped bytes take line time too: the noise row stores 4 bytes but completes after 9 ms.
        if (row.result == Complete) {
            // At once: one byte per millisecond, nothing after the LF.
            EXPECT_EQ(elapsed_ms(), row.reply.size());
        } else {
            // Only once the time-out has run out, strictly.
            EXPECT_EQ(elapsed_ms(), FrameTimeout + 1);
        }
    }
}

TEST_F(ReceiverTest, ErrorDigitsInEveryStep) {
    struct DigitCase {
        char digit;
        uint8_t result;
    };
    // The characters on either side of the valid range are here: '/' comes just before '0', and
    // '6' just after '5'. '\x80' is negative where char is signed, which a careless range check
    // could let through.
    const DigitCase digits[] = {
        {'0', ErrorReplyE0},   {'1', ErrorReplyE1E4},  {'2', ErrorReplyOther}, {'3', ErrorReplyOther},
        {'4', ErrorReplyE1E4}, {'5', ErrorReplyOther}, {'6', BadFrame},        {'7', BadFrame},
        {'9', BadFrame},       {'/', BadFrame},        {'E', BadFrame},        {'\x80', BadFrame},
    };
    struct StepCase {
        uint8_t step;
        uint8_t mode;
    };
    // The command step appears in both modes because they wait for different replies, data or OK,
    // and an error reply has to be recognised in either.
    const StepCase steps[] = {{StepOpen, ReceiverModeRead},
                              {StepCommand, ReceiverModeRead},
                              {StepCommand, ReceiverModeWrite},
                              {StepClose, ReceiverModeWrite}};
    for (const StepCase& step : steps) {
        for (const DigitCase& row : digits) {
            SCOPED_TRACE(::testing::Message() << "step " << int(step.step) << " mode " << int(step.mode)
                                              << " digit " << row.digit);
            restart();
            expect_in(step.step, step.mode, 0, 7);
            const std::string reply = std::string("E") + row.digit + "\r\n";
            EXPECT_EQ(receive(reply, FrameTimeout), row.result);
            // Even a bad digit gives 4: the digit is judged once CR and LF have arrived, whereas a
            // wrong letter in another fixed frame ends it on the spot.
            EXPECT_EQ(count, 4);
            EXPECT_EQ(stored(4), reply);
            EXPECT_EQ(elapsed_ms(), FrameTimeout + 1);
        }
    }
}

TEST_F(ReceiverTest, TimeOutIsStrictlyGreater) {
    struct Case {
        const char* name;
        uint32_t timeout_ms;
        uint8_t step;
        Reply reply;
        uint8_t result;
        std::vector<std::string> transcript;
    };
    // Ten values make a reply of more than 21 bytes, so at one byte per millisecond it cannot
    // finish within the 20 ms of its row.
    const std::string data = data_reply(10);
    // The receive ends on the first pass where the elapsed time exceeds the limit, so 10 ms of
    // silence takes 11 polls and a limit of 0 still takes one. Arriving bytes do not extend the
    // time: endless noise with a limit of 30 is cut off after 31 bytes.
    const Case cases[] = {
        {"silence", 10, StepOpen, Reply::silence(), TimedOut, {"idle 11"}},
        {"silence, no time at all", 0, StepOpen, Reply::silence(), TimedOut, {"idle 1"}},
        // The fault is seen at 2 ms; the last byte comes at 4 ms, equal to
        // the time-out and so still in time; reported at 5 ms.
        {"bad frame", 4, StepOpen, "CX\r\n", BadFrame, {"read CX\r\n", "idle 1"}},
        {"reply still arriving", 20, StepCommand, data, TimedOut, {"read " + data.substr(0, 21)}},
        {"endless noise", 30, StepOpen, Reply::noise("x"), TimedOut, {"read " + std::string(31, 'x')}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        restart();
        expect_in(row.step, ReceiverModeRead, 0, static_cast<int32_t>(data.size()));
        EXPECT_EQ(receive(row.reply, row.timeout_ms), row.result);
        EXPECT_EQ(host.transcript(), row.transcript);
    }
}

TEST_F(ReceiverTest, ClockWrapDoesNotEndTheReceiveEarly) {
    // The first start wraps after five polls, the second on the first poll, and the third crosses
    // the sign bit. Comparing against start plus time-out would fail here: 0xFFFFFFFB + 10 wraps
    // to 5, and the clock would already look past it. The difference from the start stays right.
    for (const uint32_t start : {0xFFFFFFFFu - 4, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        SCOPED_TRACE(start);
        restart();
        host.set_time_ms(start);
        expect_in(StepOpen, ReceiverModeRead);
        EXPECT_EQ(receive(Reply::silence(), 10), TimedOut);
        EXPECT_THAT(host.transcript(), ElementsAre("idle 11"));
        EXPECT_EQ(count, Untouched);
    }
    // And a reply that straddles the wrap still completes.
    restart();
    // Two milliseconds before the clock returns to 0; the receive takes 6, which is why it ends at
    // 4.
    host.set_time_ms(0xFFFFFFFEu);
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive(Reply::late("CC\r\n", 1500), 10), Complete);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(host.now_ms(), 4u);  // two idle polls and four bytes later
}

TEST_F(ReceiverTest, NoMoreThan1200BytesAreStored) {
    struct Case {
        int32_t expected_length;
        Reply reply;
        uint8_t result;
        uint16_t count;
    };
    // With CR and LF this makes exactly 1200 bytes, the longest reply that can complete.
    const std::string digits_1198(1198, '5');
    const Case cases[] = {
        {1200, digits_1198 + "\r\n", Complete, 1200},
        // The 1201st byte would complete the frame: refused all the same.
        {1201, digits_1198 + "5\r\n", BadFrame, 1201},
        {5000, Reply::noise("7"), BadFrame, 1201},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expected_length);
        restart();
        expect_in(StepCommand, ReceiverModeRead, 0, row.expected_length);
        // 3000 ms is well beyond the 1201 ms that the refused byte needs to arrive, so the byte
        // limit decides the result and not the clock. The noise goes on after that, and what
        // follows must not be stored.
        EXPECT_EQ(receive(row.reply, 3000), row.result);
        EXPECT_EQ(count, row.count);
        for (size_t index = row.count; index < buffer.size(); ++index) {
            ASSERT_EQ(buffer[index], Guard) << "stored past the count at " << index;
        }
    }
}

TEST_F(ReceiverTest, ClosedOnEntryMakesNoPortCall) {
    link_state.communication_closed.store(1);
    expect_in(StepOpen, ReceiverModeRead);
    // A closed link is reported with the same result as silence, so the caller handles both alike.
    EXPECT_EQ(receive("CC\r\n", 10), TimedOut);
    EXPECT_THAT(host.log(), IsEmpty());
    EXPECT_EQ(count, Untouched);
}

TEST_F(ReceiverTest, CloseNoticeDuringAReceiveEndsItAtTheNextPass) {
    // The notice comes during the second poll. That poll's byte is still read, and the flag is
    // seen when the next pass begins, long before the 1000 ms are over.
    host.close_at_poll(2);
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive("CC\r\n", 1000), TimedOut);
    EXPECT_THAT(host.transcript(), ElementsAre("read C", "close_notice", "read C"));
    EXPECT_EQ(count, Untouched);
}

TEST_F(ReceiverTest, ReadErrorsAreRecordedAndPolledPast) {
    // The error is 4660 in decimal, as the transcript prints it; the trace keeps its low byte,
    // 0x34. The poll consumes nothing, so the second C arrives on a later one.
    host.fail_read(2, 0x1234);
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive("CC\r\n", 100), Complete);
    EXPECT_THAT(host.transcript(), ElementsAre("read C", "read_error 4660", "read C\r\n"));
    EXPECT_EQ(link_state.trace.read_error, 0x34);

    // A byte that comes with an error result is not taken.
    restart();
    // Here the failing poll also delivers a byte. Dropping the second of three Cs leaves exactly
    // CC, so the frame completes with a count of 4; had the byte been taken, the third C would
    // stand where CR belongs.
    host.fail_read(2, 5, true);
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive("CCC\r\n", 100), Complete);
    EXPECT_THAT(host.transcript(), ElementsAre("read C", "read_error 5 dropped C", "read C\r\n"));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(link_state.trace.read_error, 5);

    // A port that keeps failing ends in a time-out; the last error stays.
    restart();
    // With a time-out of 10 the receive makes 11 polls, and all of them fail. Numbering the errors
    // by poll shows that the last one is kept.
    for (uint32_t poll = 1; poll <= 11; ++poll) {
        host.fail_read(poll, static_cast<int32_t>(poll));
    }
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive("CC\r\n", 10), TimedOut);
    EXPECT_EQ(link_state.trace.read_error, 11);
    EXPECT_EQ(count, Untouched);
}

// A line that goes dead in the middle of a reply: the rest of it never
// arrives, and the receive ends in a time-out.
TEST_F(ReceiverTest, AReplyCutOffOnTheLineTimesOut) {
    // Two bytes are read, two are lost and seven polls are idle: 11 ms in all, one past the
    // time-out.
    host.silence_from_poll(3);
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive("CC\r\n", 10), TimedOut);
    EXPECT_THAT(host.transcript(), ElementsAre("read CC", "lost \r\n", "idle 7"));
    EXPECT_EQ(count, Untouched);
}

TEST_F(ReceiverTest, ReadsTheClockOnEntryAndOncePerUnfinishedPass) {
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive("CC\r\n", 100), Complete);
    // The first three bytes leave the frame unfinished and cost a clock read each; the fourth
    // completes it, and the receive returns before reading the clock again.
    EXPECT_EQ(host.clock_reads(), 1u + 3u);

    restart();
    expect_in(StepOpen, ReceiverModeRead);
    EXPECT_EQ(receive(Reply::silence(), 3), TimedOut);
    // Passes ending at 1, 2 and 3 ms are still in time, and the fourth, at 4 ms, exceeds the limit
    // of 3.
    EXPECT_EQ(host.clock_reads(), 1u + 4u);
}

}  // namespace
}  // namespace kv::test
