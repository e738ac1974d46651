// The controller's commands as byte-exact exchanges on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/device_text.h"
#include "sim/memory.h"
#include "wire.h"

namespace kv::sim::testing {
namespace {

// One row of a conversation. The command leaves out its line end because Wire::command adds it,
// while the reply spells out its CR LF, so the comparison covers the terminator too.
struct Exchange {
    const char* command;  // sent with CR LF
    const char* reply;
};

// Failed expectations stream the row through this. The reply goes through escape_text because it
// ends in CR LF, which would otherwise break the message in two.
std::ostream& operator<<(std::ostream& os, const Exchange& e) {
    return os << '"' << e.command << "\" -> \"" << escape_text(e.reply) << '"';
}

// A memory with something in every device, so that a read that takes the
// wrong element or field shows.
void seed(Memory& m) {
    // Neighbours with different values show the word order of a 32-bit read: DM100 is the low half
    // and DM101 the high half, so DM00100.D is 65535 x 65536 + 1234 = 4294902994.
    m.set(Device::DM, 100, 1234);
    m.set(Device::DM, 101, 65535);
    // The highest DM number that can be read. TM511, FM32767, ZF131071, W3FFF, VM9499, T3999 and
    // B3FFF below are upper ends as well; DeviceNumberErrors asks for the number after each and
    // expects E0, so the two tests pin the limits from both sides.
    m.set(Device::DM, 65534, 7);
    m.set(Device::CM, 5, 42);
    m.set(Device::TM, 511, 9);
    m.set(Device::EM, 0, 1);
    m.set(Device::FM, 32767, 2);
    m.set(Device::ZF, 131071, 3);
    // W and B numbers are hexadecimal on the line, so this element is read as W001A.
    m.set(Device::W, 0x1A, 7);
    m.set(Device::W, 0x3FFF, 1);
    m.set(Device::VM, 9499, 5);
    // Both halves are non-zero, so a 16-bit read (1) differs from a ".D" read (0x00020001 =
    // 131073).
    m.set(Device::Z, 1, 0x00020001);
    m.set(Device::Z, 12, 0xFFFFFFFF);
    m.set(Device::AT, 0, 123);
    m.set(Device::AT, 7, 0xFFFFFFFF);
    // The two CTH values also appear as the current values of the CTC comparators: CTC0 and CTC1
    // show CTH0's 1000, CTC2 and CTC3 show CTH1's 5. Changing them changes the expected CTC
    // replies in several tests.
    m.set(Device::CTH, 0, 1000);
    m.set(Device::CTH, 1, 5);
    m.set(Device::CTC, 0, 700, Field::Set);
    m.set(Device::CTC, 0, 1, Field::Contact);
    m.set(Device::CTC, 3, 9, Field::Set);
    // Without a field argument the current value is set, so T0010 reads as contact 1, current 5,
    // set value 100. Three different numbers reveal swapped fields.
    m.set(Device::T, 10, 5);
    m.set(Device::T, 10, 100, Field::Set);
    m.set(Device::T, 10, 1, Field::Contact);
    m.set(Device::T, 3999, 1);
    m.set(Device::C, 0, 7);
    m.set(Device::C, 0, 8, Field::Set);
    // Relay numbers are channel x 100 + bit, with bits 00 to 15. CR 105 and 115 are bits 5 and 15
    // of channel 1, which make the word 32 + 32768 = 32800; CR 200 is the relay right after CR
    // 115.
    m.set(Device::CR, 105, 1);
    m.set(Device::CR, 115, 1);
    m.set(Device::CR, 200, 1);
    // With Field::Word the number is the channel itself, so 3 here is what the line calls
    // MR00300.U. Channels 3 and 4 read as one ".D" value give 8 x 65536 + 7 = 524295.
    m.set(Device::MR, 3, 7, Field::Word);
    m.set(Device::MR, 4, 8, Field::Word);
    m.set(Device::LR, 99915, 1);
    m.set(Device::R, 105, 1);
    m.set(Device::R, 59915, 1);
    m.set(Device::B, 0x2A, 1);
    m.set(Device::B, 0x3FFF, 1);
}

// Gives each test its own simulator with seeded memory and an open bracket. googletest builds a
// new fixture object per test, so writes in one test can't reach another.
class Protocol : public ::testing::Test {
  protected:
    // Seeding goes straight into memory and needs no bracket. The bracket must be open before any
    // test body runs, since reads and writes outside it answer E1; a failed assertion here makes
    // googletest skip the body.
    void SetUp() override {
        seed(wire.sim.memory());
        ASSERT_EQ(wire.command("CR"), "CC\r\n");
    }
    // Sends the rows in order over the same line, so a row sees what the rows before it wrote. A
    // mismatch is reported and the run goes on, which means one wrong write can also fail the
    // reads that follow it.
    void run(const std::vector<Exchange>& exchanges) {
        for (const Exchange& e : exchanges) EXPECT_EQ(wire.command(e.command), e.reply) << e;
    }
    Wire wire;
};

// A plain TEST with its own Wire, because the fixture would already have opened the bracket and
// the closed state has to be seen first.
TEST(Bracket, OpensAndClosesInEveryStateAndGuardsEveryOtherCommand) {
    Wire wire;
    seed(wire.sim.memory());
    // The order is the test: each reply depends on whether the latest CR or CQ left the bracket
    // open or closed.
    std::vector<Exchange> exchanges = {
        {"RD DM00100", "E1\r\n"},  // outside the bracket
        {"CQ", "CF\r\n"},          // closing a closed bracket
        {"SP 1", "E1\r\n"},        // the speed command too needs the bracket
        {"ST CR0105", "E1\r\n"},
        {"CR", "CC\r\n"},
        {"CR", "CC\r\n"},  // opening an open bracket
        {"RD DM00100", "01234\r\n"},
        {"XX", "E1\r\n"},  // an error keeps the bracket open
        {"RD DM00100", "01234\r\n"},
        {"CQ", "CF\r\n"},
        {"WR DM00100 00001", "E1\r\n"},
        {"CQ", "CF\r\n"},
    };
    for (const Exchange& e : exchanges) EXPECT_EQ(wire.command(e.command), e.reply) << e;
    // Looks at memory directly, since the bracket is closed by now and the E1 reply alone doesn't
    // prove that DM100 kept its seeded 1234.
    EXPECT_EQ(wire.sim.memory().get(Device::DM, 100), 1234u) << "a write outside the bracket was carried out";
}

TEST_F(Protocol, ReadsEveryDeviceKindInItsItemLayout) {
    // A word has five digits, a ".D" or AT value ten, a relay one; timers, counters, CTH and CTC
    // give contact, current value and set value joined by commas. The expected numbers come from
    // seed, and elements it leaves alone read as zero.
    run({
        {"RD DM00100", "01234\r\n"},
        {"RDS DM00100 3", "01234 65535 00000\r\n"},
        {"RD DM65534", "00007\r\n"},
        {"RD DM100", "01234\r\n"},  // fewer digits name the same word
        {"RD CM00005", "00042\r\n"},
        {"RD TM511", "00009\r\n"},
        {"RD EM00000", "00001\r\n"},
        {"RD FM32767", "00002\r\n"},
        {"RD ZF131071", "00003\r\n"},
        {"RD W001A", "00007\r\n"},
        {"RD W3FFF", "00001\r\n"},
        {"RD VM9499", "00005\r\n"},
        {"RD DM00100.U", "01234\r\n"},
        {"RD DM00100.D", "4294902994\r\n"},  // DM100 low, DM101 high
        {"RD Z01", "00001\r\n"},             // a 16-bit Z read is the low half
        {"RD Z01.D", "0000131073\r\n"},
        {"RDS Z01.D 2", "0000131073 0000000000\r\n"},
        {"RD Z12.D", "4294967295\r\n"},  // unsigned: the driver decodes ten digits unsigned
        {"RD AT0", "0000000123\r\n"},
        {"RDS AT6 2", "0000000000 4294967295\r\n"},
        {"RD CTH0", "0,0000001000,0000001000\r\n"},
        {"RD CTC0", "1,0000001000,0000000700\r\n"},  // CTC0 compares with CTH0
        {"RDS CTC2 2", "0,0000000005,0000000000 0,0000000005,0000000009\r\n"},
        {"RD T0010", "1,0000000005,0000000100\r\n"},
        {"RDS T0010 2", "1,0000000005,0000000100 0,0000000000,0000000000\r\n"},
        {"RD T3999", "0,0000000001,0000000000\r\n"},
        {"RD C0000", "0,0000000007,0000000008\r\n"},
        {"RD CR0105", "1\r\n"},
        {"RDS CR0114 4", "0 1 1 0\r\n"},  // bit 15 of channel 1 runs on into channel 2
        {"RD CR0100.U", "32800\r\n"},     // bits 5 and 15
        {"RDS MR00300.U 2", "00007 00008\r\n"},
        {"RD MR00300.D", "0000524295\r\n"},
        {"RD LR99915", "1\r\n"},
        {"RD 00105", "1\r\n"},  // R without letters
        {"RD R00105", "1\r\n"},
        {"RD 105", "1\r\n"},
        {"RD 59915", "1\r\n"},
        {"RD B002A", "1\r\n"},
        {"RDS B0029 3", "0 1 0\r\n"},
        {"RD B3FFF", "1\r\n"},
        {"RD B0020.U", "01024\r\n"},  // B002A is bit 10 of the word from B0020
    });
}

// items x (item length + 1) + 1: each item but the last is followed by a
// blank, the last by CR LF.
TEST_F(Protocol, ReplyLengthsAndSeparatorsFollowTheItemLayout) {
    // The field h is the item length plus one separator: 6 for a word, 11 for ten digits, 2 for a
    // relay, and 24 for a timer or counter item (1 + 10 + 10 digits, two commas, one separator).
    struct Case {
        const char* command;
        size_t items, h;
    };
    const Case cases[] = {
        {"RDS DM00100 48", 48, 6}, {"RDS DM00148 2", 2, 6},       {"RD DM00100", 1, 6},
        {"RDS T0000 48", 48, 24},  {"RDS C0000 8", 8, 24},        {"RDS CTC0 4", 4, 24},
        {"RDS CTH0 2", 2, 24},     {"RDS AT0 8", 8, 11},          {"RDS Z01.D 12", 12, 11},
        {"RDS CR0000 64", 64, 2},  {"RDS B0000 48", 48, 2},       {"RDS MR00000 64", 64, 2},
        {"RDS 00000 64", 64, 2},   {"RDS LR00000 1000", 1000, 2}, {"RDS CR0000.U 5", 5, 6},
    };
    for (const Case& c : cases) {
        std::string reply = wire.command(c.command);
        // The extra 1 is there because the last item ends in two characters instead of one blank.
        // This has to be a fatal check: the indexing and substr below rely on the reply having
        // this length.
        ASSERT_EQ(reply.size(), c.items * c.h + 1) << c.command;
        // Stops before the last item, which has no blank after it, so a single item skips the
        // loop. With h = 6 the blanks are expected at 5, 11, 17 and so on.
        for (size_t k = 0; k + 1 < c.items; ++k)
            EXPECT_EQ(reply[k * c.h + c.h - 1], ' ') << c.command << " after item " << k;
        EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n") << c.command;
    }
    // A written-out length, 48 x 6 + 1 = 289, that checks the formula independently of the table.
    EXPECT_EQ(wire.command("RDS DM00100 48").size(), 289u);
}

TEST_F(Protocol, WritesChangeWhatLaterReadsGive) {
    // Gives Z2 a non-zero high half, so that the 16-bit write of 5 further down can be seen to
    // keep it: 0x00030005 = 196613.
    wire.sim.memory().set(Device::Z, 2, 0x00030000);
    // Order matters, as most reads check the write just before them. Negative values are stored in
    // two's complement: -2 written to DM00400.D reads back as the words 65534 and 65535. In WRS
    // CR1000.U the second word goes to channel 11, so CR1015, CR1100 and CR1101 read 1 1 0.
    run({
        {"WR DM00100 00123", "OK\r\n"},
        {"RD DM00100", "00123\r\n"},
        {"WR DM00100 7", "OK\r\n"},
        {"RD DM00100", "00007\r\n"},
        {"WRS DM00200 3 00001 00002 00003", "OK\r\n"},
        {"RDS DM00199 5", "00000 00001 00002 00003 00000\r\n"},
        {"WRS DM00300 8 00001 00002 00003 00004 00005 00006 00007 65535", "OK\r\n"},
        {"RDS DM00300 8", "00001 00002 00003 00004 00005 00006 00007 65535\r\n"},
        {"WR DM00400.D -0000000002", "OK\r\n"},
        {"RDS DM00400 2", "65534 65535\r\n"},
        {"WRS ZF000010 4 00001 00002 00003 00004", "OK\r\n"},
        {"RDS ZF000010 4", "00001 00002 00003 00004\r\n"},
        {"WR W001A 00009", "OK\r\n"},
        {"RD W001A", "00009\r\n"},
        {"WR VM0000 00011", "OK\r\n"},
        {"RD VM0", "00011\r\n"},
        // Z: ".D" writes the whole register, a 16-bit write only the low half.
        {"WR Z01.D 0000131073", "OK\r\n"},
        {"RD Z01", "00001\r\n"},
        {"WR Z02 00005", "OK\r\n"},
        {"RD Z02.D", "0000196613\r\n"},
        {"WRS Z03.D 2 0000131073 -0000000001", "OK\r\n"},
        {"RDS Z03.D 2", "0000131073 4294967295\r\n"},
        // Timers and counters: WR the current value, WS the set value.
        {"WS T0005 0000000100", "OK\r\n"},
        {"WR T0005 0000000042", "OK\r\n"},
        {"RD T0005", "0,0000000042,0000000100\r\n"},
        {"WSS C0001 2 0000000010 0000000020", "OK\r\n"},
        {"WRS C0001 2 0000000001 0000000002", "OK\r\n"},
        {"RDS C0001 2", "0,0000000001,0000000010 0,0000000002,0000000020\r\n"},
        {"WS CTC1 0000000500", "OK\r\n"},
        {"RD CTC1", "0,0000001000,0000000500\r\n"},
        {"WR CTH1 -0000000001", "OK\r\n"},
        {"RD CTH1", "0,4294967295,4294967295\r\n"},
        {"RD CTC2", "0,4294967295,0000000000\r\n"},  // follows CTH1
        {"WR T0006 4294967295", "OK\r\n"},           // unsigned form of the same value
        {"RD T0006", "0,4294967295,0000000000\r\n"},
        {"WR T0007 -2147483648", "OK\r\n"},
        {"RD T0007", "0,2147483648,0000000000\r\n"},
        // Relay words: ".U" at channel x 100; single relays with 0 or 1.
        {"WR CR0200.U 00005", "OK\r\n"},
        {"RD CR0200.U", "00005\r\n"},
        {"RDS CR0200 3", "1 0 1\r\n"},
        {"WRS MR00300.U 2 00007 00008", "OK\r\n"},
        {"RDS MR00315 3", "0 0 0\r\n"},
        {"RDS MR00400.U 1", "00008\r\n"},
        {"WRS CR1000.U 2 65535 00001", "OK\r\n"},
        {"RDS CR1015 3", "1 1 0\r\n"},
        {"WR R00300.U 00003", "OK\r\n"},
        {"RDS 00300 3", "1 1 0\r\n"},
        {"WR LR00100.U 32768", "OK\r\n"},
        {"RD LR00115", "1\r\n"},
        {"WR CR0105 0", "OK\r\n"},
        {"RD CR0105", "0\r\n"},
        {"WRS B0010 2 1 1", "OK\r\n"},
        {"RD B0010.U", "00003\r\n"},
    });
}

// ST and RS on a timer, counter or CTC touch only the contact: after RS T0010 the seeded current
// value 5 and set value 100 are still there. On relays they change one bit, so ST LR00715 makes
// the word of channel 7 read 32768.
TEST_F(Protocol, SetAndResetBitsAndContacts) {
    run({
        {"ST CR0107", "OK\r\n"},  {"RD CR0107", "1\r\n"},
        {"RS CR0107", "OK\r\n"},  {"RD CR0107", "0\r\n"},
        {"ST MR01203", "OK\r\n"}, {"RD MR01203", "1\r\n"},
        {"ST LR00715", "OK\r\n"}, {"RD LR00700.U", "32768\r\n"},
        {"ST R00106", "OK\r\n"},  {"RD 00106", "1\r\n"},
        {"ST 00107", "OK\r\n"},   {"RD R00107", "1\r\n"},
        {"ST B002B", "OK\r\n"},   {"RDS B002A 2", "1 1\r\n"},
        {"RS B002A", "OK\r\n"},   {"RD B002A", "0\r\n"},
        {"ST T0007", "OK\r\n"},   {"RD T0007", "1,0000000000,0000000000\r\n"},
        {"RS T0010", "OK\r\n"},   {"RD T0010", "0,0000000005,0000000100\r\n"},
        {"ST C0003", "OK\r\n"},   {"RD C0003", "1,0000000000,0000000000\r\n"},
        {"RS CTC0", "OK\r\n"},    {"RD CTC0", "0,0000001000,0000000700\r\n"},
        {"ST CTC3", "OK\r\n"},    {"RD CTC3", "1,0000000005,0000000009\r\n"},
    });
}

// Well-formed commands whose device or number doesn't exist answer E0. The whole range counts, not
// just its start: RDS DM65534 2 and DM65534.D both reach DM65535 and are refused. CR0116 fails
// because a channel ends at bit 15.
TEST_F(Protocol, DeviceNumberErrors) {
    run({
        {"RD DM65535", "E0\r\n"},       {"RDS DM65534 2", "E0\r\n"},
        {"RD DM65534.D", "E0\r\n"},     {"RD TM512", "E0\r\n"},
        {"RD Z00", "E0\r\n"},           {"RD Z13", "E0\r\n"},
        {"RDS Z12.D 2", "E0\r\n"},      {"RD CR8000", "E0\r\n"},
        {"RD CR0116", "E0\r\n"},        {"RDS MR99915 2", "E0\r\n"},
        {"RD 60000", "E0\r\n"},         {"RD AT8", "E0\r\n"},
        {"RD CTH2", "E0\r\n"},          {"RD CTC4", "E0\r\n"},
        {"RD T4000", "E0\r\n"},         {"RD C4000", "E0\r\n"},
        {"RD W4000", "E0\r\n"},         {"RD B4000", "E0\r\n"},
        {"RD VM9500", "E0\r\n"},        {"RD ZF131072", "E0\r\n"},
        {"RD FM32768", "E0\r\n"},       {"RD CM11999", "E0\r\n"},
        {"RD QQ00100", "E0\r\n"},       {"RD DM0000000000000", "E0\r\n"},
        {"WR DM65535 00001", "E0\r\n"}, {"WRS DM65534 2 00001 00002", "E0\r\n"},
        {"RDS CR7915.U 1", "E0\r\n"},   {"ST CR0116", "E0\r\n"},
        {"ST T4000", "E0\r\n"},
    });
    // DM65534 alone would have been a valid target, so its seeded 7 shows that the range is
    // checked before the first word is stored.
    EXPECT_EQ(wire.sim.memory().get(Device::DM, 65534), 7u) << "a refused range write changed memory";
}

// A model with less memory: numbers the device has on other controllers
// are E0 here, for every command that takes one in, and nothing else changes.
TEST(AbsentNumbers, CommandsThatTakeOneInAreDeviceNumberErrors) {
    Settings settings;
    for (const char* text : {"DM65000-DM65100", "MR01002", "T0010-T0011"}) {
        AbsentRange range;
        ASSERT_TRUE(parse_absent_range(text, &range)) << text;
        // The ranges must be complete before the Wire is built, because its constructor takes the
        // settings by value; later changes here wouldn't reach the simulator.
        settings.absent.push_back(range);
    }
    Wire wire(settings);
    seed(wire.sim.memory());
    ASSERT_EQ(wire.command("CR"), "CC\r\n");
    // Rows probe both sides of each range, whose ends are included: DM64999 and DM65101 work,
    // DM65000 and DM65100 don't. A wider access fails if it merely touches an absent number, as
    // RDS MR01000 16 and MR01000.U do with MR01002.
    const std::vector<Exchange> exchanges = {
        {"RD DM64999", "00000\r\n"},
        {"RD DM65000", "E0\r\n"},
        {"RDS DM64998 3", "E0\r\n"},
        {"RDS DM64998 2", "00000 00000\r\n"},
        {"RD DM64999.D", "E0\r\n"},
        {"RD DM65101", "00000\r\n"},
        {"WR DM65100 00001", "E0\r\n"},
        {"WRS DM65099 2 00001 00002", "E0\r\n"},
        {"ST MR01002", "E0\r\n"},
        {"ST MR01003", "OK\r\n"},
        {"RDS MR01000 16", "E0\r\n"},
        {"RD MR01000.U", "E0\r\n"},
        {"RD T0009", "0,0000000000,0000000000\r\n"},
        {"RD T0010", "E0\r\n"},
        {"WS T0011 0000000005", "E0\r\n"},
        {"RD T0012", "0,0000000000,0000000000\r\n"},
    };
    for (const Exchange& e : exchanges) EXPECT_EQ(wire.command(e.command), e.reply) << e;
    AbsentRange range;
    // Rejected forms include a missing number, two different devices, a descending range, a
    // suffix, a number beyond the device and a range without an end.
    for (const char* bad : {"", "DM", "DM100-EM200", "DM200-DM100", "DM100.D", "DM70000", "DM1-"}) {
        EXPECT_FALSE(parse_absent_range(bad, &range)) << bad;
    }
}

// Form and value errors answer E1: spacing and capitals must be exact, and RD takes no count. The
// bracket stays open after an error, so the rows can follow one another.
TEST_F(Protocol, CommandErrors) {
    // Several rows sit just past a limit: 0 and 1001 items where 1 and 1000 are allowed, 65536 for
    // a word, 4294967296 and -2147483649 for 32 bits. WritesChangeWhatLaterReadsGive has the
    // largest and smallest 32-bit values that are accepted.
    run({
        {"XX", "E1\r\n"},
        {"", "E1\r\n"},
        {"rd DM00100", "E1\r\n"},
        {"RD  DM00100", "E1\r\n"},
        {"RD DM00100 ", "E1\r\n"},
        {" RD DM00100", "E1\r\n"},
        {"RD", "E1\r\n"},
        {"RDS DM00100", "E1\r\n"},
        {"RDS DM00100 0", "E1\r\n"},
        {"RDS DM00100 1001", "E1\r\n"},
        {"RDS DM00100 x", "E1\r\n"},
        {"RD DM00100 5", "E1\r\n"},
        {"RD DM", "E1\r\n"},
        {"RD DMX0100", "E1\r\n"},
        {"RD DM00100.X", "E1\r\n"},
        {"RD DM00100.", "E1\r\n"},
        {"RD T0001.D", "E1\r\n"},
        {"RD AT0.U", "E1\r\n"},
        {"RD W001a", "E1\r\n"},
        {"WR DM00100", "E1\r\n"},
        {"WR DM00100 65536", "E1\r\n"},
        {"WR DM00100 -0001", "E1\r\n"},
        {"WR DM00100 0000A", "E1\r\n"},
        {"WRS DM00100 0", "E1\r\n"},
        {"WRS DM00100 2 00001", "E1\r\n"},
        {"WRS DM00100 1 00001 00002", "E1\r\n"},
        {"WR CR0105 2", "E1\r\n"},
        {"WR T0001 4294967296", "E1\r\n"},
        {"WR T0001 -2147483649", "E1\r\n"},
        {"WS DM00100 00001", "E1\r\n"},
        {"WS CTH0 0000000001", "E1\r\n"},
        {"WS AT0 0000000001", "E1\r\n"},
        {"ST DM00100", "E1\r\n"},
        {"ST CTH0", "E1\r\n"},
        {"ST AT0", "E1\r\n"},
        {"ST CR0105.U", "E1\r\n"},
        {"ST CR0105 1", "E1\r\n"},
        {"STS CR0105 2", "E1\r\n"},
        {"SP", "E1\r\n"},
        {"SP 5", "E1\r\n"},
        {"SP 12", "E1\r\n"},
        {"SP 1 1", "E1\r\n"},
        {"CR ", "E1\r\n"},
        {"CQ1", "E1\r\n"},
    });
}

// CTC0 refuses WR because its current value is CTH0's; its set value and contact remain writable
// through WS, ST and RS. The closing reads show that the seeded values survived.
TEST_F(Protocol, ReadOnlyDevicesRefuseWrites) {
    run({
        {"WR AT0 0000000001", "E4\r\n"},
        {"WRS AT0 2 0000000001 0000000002", "E4\r\n"},
        {"WR AT0 xyz", "E4\r\n"},  // protection is checked before the values
        {"WR CTC0 0000000001", "E4\r\n"},
        {"RD AT0", "0000000123\r\n"},
        {"RD CTC0", "1,0000001000,0000000700\r\n"},
    });
}

// The bad value comes last, after valid ones, so a store made while still parsing would leave 1
// and 2 in DM500 and DM501. None of these elements is seeded, hence the zeros.
TEST_F(Protocol, ARefusedMultiWriteStoresNothing) {
    run({
        {"WRS DM00500 3 00001 00002 99999", "E1\r\n"},
        {"RDS DM00500 3", "00000 00000 00000\r\n"},
        {"WRS T0100 2 0000000001 x", "E1\r\n"},
        {"RD T0100", "0,0000000000,0000000000\r\n"},
    });
}

TEST_F(Protocol, SpeedCommandAnswersOkForEveryDigit) {
    for (const char* command : {"SP 0", "SP 1", "SP 2", "SP 3", "SP 4"}) {
        // A new simulator per digit, so no case runs on a line whose speed an earlier SP may have
        // changed. The host stays at 9600 throughout, so the OK is read at the rate the command
        // was sent at.
        Wire w;
        ASSERT_EQ(w.command("CR"), "CC\r\n");
        EXPECT_EQ(w.command(command), "OK\r\n") << command;
    }
}

}  // namespace
}  // namespace kv::sim::testing
