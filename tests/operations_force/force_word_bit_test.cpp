// A bit of a DM, EM or FM word: the word is read, one bit changed and the
// word written back, through the read and write operations on the caller's
// request, which is given back unchanged on every way out.
#include "tests/operations_force/force_fixture.h"

namespace kv::test {
namespace {

constexpr uint16_t DmBit = 135;
constexpr uint16_t EmBit = 136;
constexpr uint16_t FmBit = 137;
// The pause belongs to each nested operation, so a full read and write-back shows it twice.
const std::vector<std::string> Pause = {"sleep 4"};

// The bit may be above 15 and then reaches into later words. The word is given as the five-digit
// text of the reply, leading zeros included.
struct WordBitForce {
    const char* name;
    uint16_t code;
    uint32_t address;
    uint16_t bit;
    uint16_t offset;
    uint8_t data_byte;
    std::string word_read;  // the controller's word, as its reply gives it
    std::string read;
    std::string write;
    uint8_t data_type = 1;
    uint16_t count = 1;
};

// Bit plus offset, divided by 16, gives the words to add to the address, and the remainder is the
// bit to change. DM 100 with bit 17 is therefore DM00101, bit 1, and setting it turns 42405 into
// 42407.
TEST_F(ForceTest, ReadModifyWriteChangesOneBitOnly) {
    // 0xA5A5 = 42405: bits 0, 2, 5, 7, 8, 10, 13 and 15 set.
    const WordBitForce cases[] = {
        {"the worked DM bit", DmBit, 100, 17, 0, 1, "00000", "RD DM00101", "WR DM00101 00002"},
        {"set bit 1", DmBit, 100, 17, 0, 1, "42405", "RD DM00101", "WR DM00101 42407"},
        {"clear bit 0", DmBit, 100, 0, 0, 0, "42405", "RD DM00100", "WR DM00100 42404"},
        {"clear bit 15", DmBit, 100, 15, 0, 0, "42405", "RD DM00100", "WR DM00100 09637"},
        {"set bit 14 by 255", DmBit, 100, 14, 0, 255, "42405", "RD DM00100", "WR DM00100 58789"},
        {"set a set bit", DmBit, 100, 2, 0, 2, "42405", "RD DM00100", "WR DM00100 42405"},
        {"clear a clear bit", DmBit, 100, 1, 0, 0, "42405", "RD DM00100", "WR DM00100 42405"},
        {"bit 15 and offset 1: next word, bit 0", DmBit, 100, 15, 1, 0, "42405", "RD DM00101",
         "WR DM00101 42404"},
        {"largest bit and offset: 17 bits", DmBit, 0, 0xFFFF, 0xFFFF, 1, "00000", "RD DM08191",
         "WR DM08191 16384"},
        {"EM bit", EmBit, 7, 3, 0, 1, "42405", "RD EM00007", "WR EM00007 42413"},
        {"FM bit past two words", FmBit, 20, 0, 35, 1, "42405", "RD FM00022", "WR FM00022 42413"},
        {"offset counts bits for a word type too", DmBit, 100, 0, 1, 1, "42405", "RD DM00100",
         "WR DM00100 42407", 2},
        {"count 0", DmBit, 100, 17, 0, 1, "42405", "RD DM00101", "WR DM00101 42407", 1, 0},
        {"count 5", DmBit, 100, 17, 0, 1, "42405", "RD DM00101", "WR DM00101 42407", 1, 5},
    };
    for (const WordBitForce& row : cases) {
        SCOPED_TRACE(row.name);
        SetUp();
        controller.reset();
        link_up();
        set_request(row.code, row.address, row.bit, row.data_byte, row.data_type, row.offset, row.count);
        // Only the read needs a scripted reply; the write-back relies on the controller's usual
        // OK.
        controller.expect(row.read + "\r\n", Reply(row.word_read + "\r\n"));
        // Taken after set_request() and before the force, so it holds the caller's own values.
        const RequestFields before = fields();

        EXPECT_EQ(force(), 1);

        // The nested read and write each pause; the force adds none.
        expect_transcript(bracket(row.read, row.word_read + "\r\n") + Pause + bracket(row.write) + Pause);
        EXPECT_TRUE(status_untouched());
        EXPECT_EQ(fields(), before) << "the request is given back";
        // Three exchanges of the read, then three of the write. The force's own number 2 does not
        // appear, since it sends nothing itself.
        EXPECT_THAT(traced_operations(), ::testing::ElementsAre(0, 0, 0, 1, 1, 1));
        for (const PacketTrace& trace : traces) {
            EXPECT_EQ(trace.request, &request) << "both halves trace the caller's request";
        }
        expect_data_untouched();
        status = StatusMarker;
        traces.clear();
    }
}

// With a retry to spare, the damaged word is read again and the clean one
// written back with its bit changed.
TEST_F(ForceTest, ADamagedWordIsReadAgainBeforeTheWriteBack) {
    link_up();
    set_request(DmBit, 100, 17, 1);
    // SetUp allows a single attempt, which would end the force at the damaged reply.
    request.retry_limit = 2;
    // The second character is the digit 2 with its top bit set, 0x32 becoming 0xB2. The literal is
    // split because the hex escape would otherwise take in the digits 405 that follow.
    controller.expect("RD DM00101\r\n", Reply("4\xB2"
                                              "405\r\n"));
    controller.expect("RD DM00101\r\n", Reply("42405\r\n"));
    EXPECT_EQ(force(), 1);
    // The repeat sends only the RD command again inside the bracket that is already open, with no
    // second CR. The log shows the damaged byte as the text \xB2.
    const std::vector<std::string> read_twice = {"write@9600 CR\r\n",
                                                 "read CC\r\n",
                                                 "write@9600 RD DM00101\r\n",
                                                 "read 4\\xB2405\r\n",
                                                 "write@9600 RD DM00101\r\n",
                                                 "read 42405\r\n",
                                                 "write@9600 CQ\r\n",
                                                 "read CF\r\n",
                                                 "sleep 4"};
    expect_transcript(read_twice + bracket("WR DM00101 42407") + Pause);
    EXPECT_TRUE(status_untouched());
    expect_data_untouched();
}

// The read half brings the link up, so the write half must go straight to its own bracket.
TEST_F(ForceTest, FirstRequestSetsUpTheLinkOnceForBothHalves) {
    set_request(DmBit, 100, 17, 1);
    controller.expect("RD DM00101\r\n", Reply("42405\r\n"));
    EXPECT_EQ(force(), 1);
    expect_transcript(link_set_up_at_9600() + bracket("RD DM00101", "42405\r\n") + Pause +
                      bracket("WR DM00101 42407") + Pause);
}

// The write count runs through both halves of the force, not from the start of each.
struct FailedHalf {
    const char* name;
    std::vector<std::pair<std::string, Reply>> script;
    uint32_t failing_write;  // the nth COMM_WriteData fails; 0: none
    std::vector<std::string> transcript;
};

TEST_F(ForceTest, FailedHalfGivesPortFailedAndTheRequestBack) {
    const std::vector<std::string> read_ok = bracket("RD DM00101", "42405\r\n") + Pause;
    // An error reply 1 is the only failure here that still closes its bracket with CQ. Silence, a
    // damaged word and an error reply 2 stop without it but keep the pause, while a port failure
    // flushes and does not pause. When the read fails, the transcript ends there, with no WR
    // command. The read half makes writes 1 to 3 (CR, RD, CQ) and the write half opens with the
    // fourth, so 2 fails the RD command and 5 fails the WR command.
    const FailedHalf failures[] = {
        {"read refused",
         {{"RD DM00101\r\n", Reply("E1\r\n")}},
         0,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00101\r\n", "read E1\r\n", "idle *",
          "write@9600 CQ\r\n", "read CF\r\n", "sleep 4"}},
        {"read unanswered",
         {{"RD DM00101\r\n", Reply::silence()}},
         0,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00101\r\n", "idle *", "sleep 4"}},
        // A damaged word is never written back: the read refuses it at
        // once (its frame is whole) and no write goes out.
        {"read's reply damaged",
         {{"RD DM00101\r\n", Reply("4\xB2"
                                   "405\r\n")}},
         0,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00101\r\n", "read 4\\xB2405\r\n", "sleep 4"}},
        {"read's port failure",
         {},
         2,
         {"write@9600 CR\r\n", "read CC\r\n", "write@9600 RD DM00101\r\n failed 1", "flush 1", "flush 0"}},
        {"write refused",
         {{"RD DM00101\r\n", Reply("42405\r\n")}, {"WR DM00101 42407\r\n", Reply("E1\r\n")}},
         0,
         read_ok + std::vector<std::string>{"write@9600 CR\r\n", "read CC\r\n",
                                            "write@9600 WR DM00101 42407\r\n", "read E1\r\n", "idle *",
                                            "write@9600 CQ\r\n", "read CF\r\n", "sleep 4"}},
        {"write with an error reply 2",
         {{"RD DM00101\r\n", Reply("42405\r\n")}, {"WR DM00101 42407\r\n", Reply("E2\r\n")}},
         0,
         read_ok + std::vector<std::string>{"write@9600 CR\r\n", "read CC\r\n",
                                            "write@9600 WR DM00101 42407\r\n", "read E2\r\n", "idle *",
                                            "sleep 4"}},
        {"write's port failure",
         {{"RD DM00101\r\n", Reply("42405\r\n")}},
         5,
         read_ok + std::vector<std::string>{"write@9600 CR\r\n", "read CC\r\n",
                                            "write@9600 WR DM00101 42407\r\n failed 1", "flush 1",
                                            "flush 0"}},
    };
    for (const FailedHalf& failure : failures) {
        SCOPED_TRACE(failure.name);
        SetUp();
        controller.reset();
        link_up();
        // The count is 3 so that the check on the returned request means something: with 1, a
        // count left behind for the single word would compare equal.
        set_request(DmBit, 100, 17, 1, 1, 0, 3);
        for (const auto& [sent, reply] : failure.script) {
            controller.expect(sent, reply);
        }
        if (failure.failing_write != 0) {
            host.fail_write(failure.failing_write);
        }
        const RequestFields before = fields();

        EXPECT_EQ(force(), 0);

        expect_transcript(failure.transcript);
        // A direct force reports 70 for a refused command and 67 for silence; here both come out
        // as 80, as does a port failure.
        EXPECT_EQ(status.code, 80) << "whatever the nested call reported";
        EXPECT_EQ(status.tag, Tag);
        EXPECT_EQ(fields(), before) << "the request is given back";
        expect_data_untouched();
        // The status must hold the marker again, or the next row could pass on this row's 80.
        status = StatusMarker;
        traces.clear();
    }
}

}  // namespace
}  // namespace kv::test
