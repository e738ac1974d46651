// Damaged data replies: a reply whose frame is whole but whose items do not
// have the shape the command asks for (a non-digit or a NUL in a field, a
// value beyond its range, a wrong separator, a state digit other than 0 or
// 1) is refused as a bad frame. The command is sent again at once, under the
// retry limit; nothing of the refused reply reaches the caller's buffer.
#include <string>
#include <vector>

#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "tests/operations_read/read_fixture.h"
#include "tests/support/host_calls.h"
#include "tests/support/trace_recorder.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint8_t BadFrame = 2;

struct Damage {
    std::string name;
    uint16_t code;
    uint32_t address;
    uint16_t bit;
    uint8_t data_type;
    uint16_t count;
    std::string command;
    std::string damaged;
    std::string clean;
    std::vector<uint8_t> stored;  // what the clean reply stores
};

std::string nul_in(std::string text, size_t at) {
    text[at] = '\0';
    return text;
}

const std::vector<Damage>& damages() {
    static const std::vector<Damage> table = {
        {"a letter in a word", 4, 2, 0, 2, 1, "RD FM00002\r\n", "0012A\r\n", "00130\r\n", {0x82, 0x00}},
        {"a NUL in a word (a parity error on the line)",
         0,
         826,
         0,
         2,
         3,
         "RDS DM00826 3\r\n",
         nul_in(words_reply({24435, 42544, 54342}), 7),
         words_reply({24435, 42544, 54342}),
         {0x73, 0x5F, 0x30, 0xA6, 0x46, 0xD4}},
        {"a word one above 65535", 3, 7, 0, 2, 1, "RD EM00007\r\n", "65536\r\n", "65535\r\n", {0xFF, 0xFF}},
        {"a ten-digit value one above 4294967295",
         6,
         0,
         0,
         3,
         1,
         "RD AT0\r\n",
         "4294967296\r\n",
         "4294967295\r\n",
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"a ZD register beyond 32 bits",
         16,
         1,
         0,
         3,
         1,
         "RD Z01.D\r\n",
         "9999999999\r\n",
         "0000065536\r\n",
         {0x00, 0x00, 0x01, 0x00}},
        {"a timer's current value beyond 32 bits",
         12,
         4,
         0,
         3,
         1,
         "RD T0004\r\n",
         "1,4294967296,0000000007\r\n",
         "1,0000000005,0000000007\r\n",
         {0x05, 0x00, 0x00, 0x00}},
        {"a comma between two words",
         0,
         100,
         0,
         2,
         2,
         "RDS DM00100 2\r\n",
         "00001,00002\r\n",
         "00001 00002\r\n",
         {0x01, 0x00, 0x02, 0x00}},
        {"a blank for the first comma of a timer item",
         12,
         4,
         0,
         3,
         1,
         "RD T0004\r\n",
         "1 0000000005,0000000007\r\n",
         "1,0000000005,0000000007\r\n",
         {0x05, 0x00, 0x00, 0x00}},
        {"a blank for the second comma of a counter item",
         10,
         4,
         0,
         3,
         1,
         "RD C0004\r\n",
         "0,0000000005 0000000007\r\n",
         "0,0000000005,0000000007\r\n",
         {0x07, 0x00, 0x00, 0x00}},
        {"a comparator's value with a letter",
         7,
         1,
         0,
         3,
         1,
         "RD CTH1\r\n",
         "0,0000000009,000000025x\r\n",
         "0,0000000009,0000000258\r\n",
         {0x02, 0x01, 0x00, 0x00}},
        {"a relay digit 2", 128, 6, 2, 1, 1, "RD CR0602\r\n", "2\r\n", "1\r\n", {0x01}},
        {"a relay digit 2 among packed bits",
         21,
         5,
         0,
         2,
         1,
         "RDS 00500 16\r\n",
         bits_reply("1000000020000001"),
         bits_reply("1000000000000001"),
         {0x01, 0x80}},
        {"a contact digit 2",
         133,
         0,
         5,
         1,
         1,
         "RD T0005\r\n",
         "2,0000000000,0000000000\r\n",
         "1,0000000000,0000000000\r\n",
         {0x01}},
        {"a contact digit 2 in the second of eight contacts",
         134,
         0,
         5,
         1,
         8,
         "RDS C0005 8\r\n",
         timers_reply(
             {{0, 1, 1}, {2, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {1, 1, 1}}),
         timers_reply(
             {{0, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {1, 1, 1}}),
         {0x00}},
    };
    return table;
}

class ReadDamageTest : public ReadTest {
  protected:
    void SetUp() override {
        ReadTest::SetUp();
        record_traces([this](const PacketTrace& trace) { results.push_back(trace.result); });
    }
    void TearDown() override {
        stop_recording_traces();
        ReadTest::TearDown();
    }

    // A fresh start for the next case of a table.
    void restart(const Damage& damage, uint8_t retry_limit) {
        reset_link_state_for_tests();
        host.reset();
        host.attach(&controller);
        record_traces([this](const PacketTrace& trace) { results.push_back(trace.result); });
        results.clear();
        reads.clear();
        status = StatusMarker;
        set_request(damage.code, damage.address, damage.bit, damage.data_type, damage.count,
                    damage.stored.size());
        set_link_limits(1000, retry_limit);
    }

    std::vector<uint8_t> results;
};

// The reply's frame is whole, so the refusal comes as soon as its LF is in:
// the command goes out again straight after it, with no idle poll between.
TEST_F(ReadDamageTest, ADamagedReplyIsSentForAgainAndTheCleanOneStored) {
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        restart(damage, 2);
        answer_reads({damage.damaged, damage.clean});

        EXPECT_EQ(read(), 1);
        EXPECT_TRUE(status_untouched());
        const std::string at = "write@9600 ";
        expect_transcript(SetUpAt9600 +
                          std::vector<std::string>{at + "CR\r\n", "read CC\r\n", at + damage.command,
                                                   "read " + escape_bytes(damage.damaged),
                                                   at + damage.command, "read " + escape_bytes(damage.clean),
                                                   at + "CQ\r\n", "read CF\r\n"});
        EXPECT_THAT(results, ElementsAre(0, BadFrame, 0, 0)) << "the refused reply is traced as a bad frame";
        EXPECT_THAT(buffer.contents(), ElementsAreArray(damage.stored));
    }
    answer_reads({});
}

// Once the retries are used up the read fails with 2 and the buffer is as
// the caller gave it. The link is not forgotten: the next request sends its
// command without a new set-up.
TEST_F(ReadDamageTest, DamagedRepliesUpToTheRetryLimitFailTheReadWithTwo) {
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        restart(damage, 3);
        answer_reads({damage.damaged, damage.damaged, damage.damaged, damage.clean});

        EXPECT_EQ(read(), 0);
        EXPECT_EQ(status.code, BadFrame);
        EXPECT_EQ(status.tag, Tag);
        EXPECT_TRUE(buffer.untouched()) << "a byte of a refused reply was stored";
        const std::string at = "write@9600 ";
        const std::string damaged = "read " + escape_bytes(damage.damaged);
        expect_transcript(SetUpAt9600 + std::vector<std::string>{
                                            at + "CR\r\n", "read CC\r\n", at + damage.command, damaged,
                                            at + damage.command, damaged, at + damage.command, damaged});
        EXPECT_THAT(results, ElementsAre(0, BadFrame, BadFrame, BadFrame));
        EXPECT_EQ(link_state.link_set_up, 1);

        host.clear_log();
        EXPECT_EQ(read(), 1);
        expect_transcript(bracket(damage.command, damage.clean));
    }
    answer_reads({});
}

// A two-command read whose second reply is damaged on every try keeps the
// first command's bytes and stores nothing of the second.
TEST_F(ReadDamageTest, ARefusedSecondCommandLeavesTheFirstCommandsBytesOnly) {
    std::vector<uint32_t> first(48);
    std::vector<uint8_t> stored;
    for (uint32_t index = 0; index < 48; ++index) {
        first[index] = index * 1361u;
        append_le(stored, first[index], 2);
    }
    set_request(0, 100, 0, 2, 50, 100);
    set_link_limits(1000, 2);
    answer_reads({words_reply(first), "00001 0000?\r\n", nul_in("00001 00002\r\n", 3)});

    EXPECT_EQ(read(), 0);
    EXPECT_EQ(status.code, BadFrame);
    stored.resize(100, GuardedBuffer::Marker);
    EXPECT_THAT(buffer.contents(), ElementsAreArray(stored));
    EXPECT_THAT(results, ElementsAre(0, 0, 0, 0, BadFrame, BadFrame));
    EXPECT_THAT(reads, ElementsAre(HeardRead{"RDS DM00100 48\r\n", 289}, HeardRead{"RDS DM00148 2\r\n", 13},
                                   HeardRead{"RDS DM00148 2\r\n", 13}));
}

}  // namespace
}  // namespace kv::test
