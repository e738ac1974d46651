// Reads of every kind of device through read_command: the commands and the
// reply lengths they expect, the exact host calls, and the bytes stored into
// the caller's buffer (guard bytes around it, untouched bytes keeping their
// marker).
#include <string>
#include <vector>

#include "tests/operations_read/read_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAreArray;

constexpr uint8_t M = GuardedBuffer::Marker;  // a byte the read left alone

// One command the read must send, with the reply it gets. A case lists its exchanges in sending
// order, so a request too long for one command has several.
struct Exchange {
    std::string command;
    // Counts every character of the reply, the blanks between items and the closing CR LF
    // included. For n words of five digits that is 6n + 1, so 48 words give 289; one word gives 7.
    int32_t expected_length;
    std::string reply;
};

// A row of the tables below, filled by position. The order code, address, bit, data type, count
// matters, because swapped numbers would still compile.
struct ReadCase {
    std::string name;
    uint16_t code;
    uint32_t address;
    // For relays and for bits of a word this is the bit within the address. The contact cases
    // leave the address at 0 and carry the device number here: bit 5 gives T0005.
    uint16_t bit;
    // As the cases use it: 1 is a bit, 2 a word, 3 a double word and 7 a quad word, while 4 reads
    // like 2.
    uint8_t data_type;
    // Counted in units of data_type, not in items of the reply: 3 words of a timer are two items,
    // the second used by half.
    uint16_t count;
    std::vector<Exchange> exchanges;
    std::vector<uint8_t> stored;  // the whole caller's buffer afterwards
};

// Two bytes a value, the low one first: 513 becomes 0x01, 0x02.
std::vector<uint8_t> le16s(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : values) {
        append_le(bytes, value, 2);
    }
    return bytes;
}

// The first vector is taken by value, so appending leaves the caller's own vector as it was.
std::vector<uint8_t> concat(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The remainder keeps each value within a word. With 1311 and 1311 the fiftieth would be 65550 and
// becomes 14.
std::vector<uint32_t> word_values(uint32_t first, uint32_t step, unsigned count) {
    std::vector<uint32_t> values;
    for (unsigned index = 0; index < count; ++index) {
        values.push_back((first + step * index) % 65536);
    }
    return values;
}

// The cast keeps the low eight bits: with factor 37 the eighth byte is 7 * 37 + 1 = 260, stored as
// 4. The eight bytes stay distinct for both factors used here, so a swapped or repeated byte
// shows.
std::vector<uint8_t> bytes_0_to(unsigned count, uint8_t factor) {
    std::vector<uint8_t> bytes;
    for (unsigned index = 0; index < count; ++index) {
        bytes.push_back(static_cast<uint8_t>(index * factor + 1));
    }
    return bytes;
}

// One item per character, the first character being the first contact. The two values are 1000 and
// 2000 upwards, never 0 or 1, so a value field taken for the contact would not pass as a state.
std::vector<TimerItem> contacts_of(const std::string& states) {
    std::vector<TimerItem> items;
    uint32_t n = 0;
    for (char state : states) {
        items.push_back(TimerItem{static_cast<uint32_t>(state - '0'), 1000 + n, 2000 + n});
        ++n;
    }
    return items;
}

std::vector<ReadCase> word_cases() {
    std::vector<ReadCase> cases;

    // 48 words to a command: two commands, 100 bytes.
    const std::vector<uint32_t> dm = word_values(1311, 1311, 50);
    // The second command starts where the first one stopped, at 100 + 48 = 148, and asks for the
    // remaining two words. Their bytes must follow the first 96 directly.
    cases.push_back(
        {"DM, 50 words in two commands",
         0,
         100,
         0,
         2,
         50,
         {{"RDS DM00100 48\r\n", 289, words_reply(std::vector<uint32_t>(dm.begin(), dm.begin() + 48))},
          {"RDS DM00148 2\r\n", 13, words_reply({dm[48], dm[49]})}},
         le16s(dm)});
    // 123 is 0x7B, so the high byte is 0 and must still be stored. A single item uses RD with no
    // count, where several use RDS with one.
    cases.push_back({"DM, one word, data type 4 as 2",
                     0,
                     100,
                     0,
                     4,
                     1,
                     {{"RD DM00100\r\n", 7, "00123\r\n"}},
                     {0x7B, 0x00}});
    // The largest word; one more is a damaged reply (read_damage_test.cpp).
    cases.push_back(
        {"EM, the largest word", 3, 7, 0, 2, 1, {{"RD EM00007\r\n", 7, "65535\r\n"}}, {0xFF, 0xFF}});
    // 258 is 0x0102 and 772 is 0x0304. The first word of the reply makes the low half of the
    // double word, and each word is stored low byte first.
    cases.push_back({"W, hexadecimal number, double words as two words each",
                     14,
                     0x1A,
                     0,
                     3,
                     1,
                     {{"RDS W001A 2\r\n", 13, words_reply({258, 772})}},
                     {0x02, 0x01, 0x04, 0x03}});
    cases.push_back({"ZF, four words",
                     17,
                     0,
                     0,
                     2,
                     4,
                     {{"RDS ZF000000 4\r\n", 25, words_reply({1, 2, 3, 65535})}},
                     le16s({1, 2, 3, 65535})});
    // One quad word is eight bytes, hence four words in the command. The descending values show
    // that the words keep the order of the reply.
    cases.push_back({"Z, a quad word as four words",
                     5,
                     3,
                     0,
                     7,
                     1,
                     {{"RDS Z03 4\r\n", 25, words_reply({4, 3, 2, 1})}},
                     le16s({4, 3, 2, 1})});
    return cases;
}

std::vector<ReadCase> value_cases() {
    std::vector<ReadCase> cases;
    // Shared by the next two cases, so that only the device code decides which field is stored.
    // All four values differ, and the first current and set values need more than 16 bits.
    const std::string timers = timers_reply({{1, 123456789, 987654321}, {0, 70000, 5}});
    // Three words are one value and a half: the second value's low half only.
    cases.push_back({"T takes the current value",
                     12,
                     10,
                     0,
                     2,
                     3,
                     {{"RDS T0010 2\r\n", 49, timers}},
                     {0x15, 0xCD, 0x5B, 0x07, 0x70, 0x11}});
    // 987654321 is 0x3ADE68B1 and fills the first four bytes. The second set value, 5, gives only
    // its low half, 0x05 0x00.
    cases.push_back({"PT takes the set value from the same reply",
                     9,
                     10,
                     0,
                     2,
                     3,
                     {{"RDS T0010 2\r\n", 49, timers}},
                     {0xB1, 0x68, 0xDE, 0x3A, 0x05, 0x00}});
    // 65536 is 0x00010000: its low half is zero, so the case fails if only 16 bits of the value
    // are kept.
    cases.push_back({"C takes the current value, PC the set value",
                     13,
                     4,
                     0,
                     3,
                     1,
                     {{"RD C0004\r\n", 25, timers_reply({{1, 65536, 7}})}},
                     {0x00, 0x00, 0x01, 0x00}});
    // The same command and reply as the case before; code 10 in place of 13 moves the read to the
    // last field, 7.
    cases.push_back({"PC takes the set value",
                     10,
                     4,
                     0,
                     3,
                     1,
                     {{"RD C0004\r\n", 25, timers_reply({{1, 65536, 7}})}},
                     {0x07, 0x00, 0x00, 0x00}});
    // The character positions in the name count from 0: the state is at 0, commas at 1 and 12, and
    // the last ten digits start at 13. 258 is 0x0102; the 9 in the middle field must not be
    // stored.
    cases.push_back({"CTH, the value at characters 13 to 22",
                     7,
                     1,
                     0,
                     3,
                     1,
                     {{"RD CTH1\r\n", 25, "0,0000000009,0000000258\r\n"}},
                     {0x02, 0x01, 0x00, 0x00}});
    // Two words make one whole value, so the single form RD is expected although the count is 2.
    cases.push_back({"CTC and PCTC take the same field",
                     11,
                     0,
                     0,
                     2,
                     2,
                     {{"RD CTC0\r\n", 25, "0,0000000009,0000000258\r\n"}},
                     {0x02, 0x01, 0x00, 0x00}});
    // 4000000000 is 0xEE6B2800, above the largest signed 32-bit number, so the digits must be read
    // as unsigned. Two ten-digit values, a blank and CR LF make 23 characters.
    cases.push_back({"AT, two double words",
                     6,
                     0,
                     0,
                     3,
                     2,
                     {{"RDS AT0 2\r\n", 23, values_reply({4000000000u, 17})}},
                     {0x00, 0x28, 0x6B, 0xEE, 0x11, 0x00, 0x00, 0x00}});

    // An odd count of words halves the request's last value, which lies in
    // the second command: 48 whole values, then the low half of one.
    std::vector<TimerItem> many;
    std::vector<uint8_t> many_bytes;
    // Each value is 100000 or more and so uses its upper half too. The expected bytes are built
    // beside the items and cannot get out of step with them.
    for (uint32_t index = 0; index < 48; ++index) {
        many.push_back({0, 100000 + index * 70001, 0});
        append_le(many_bytes, 100000 + index * 70001, 4);
    }
    // 97 words need 49 values: 48 in the first command and one from 10 + 48 = 58. Of 0x00012345
    // only 0x45, 0x23 is stored, since the buffer ends after 194 bytes.
    cases.push_back({"T, 97 words: the last value's low half in the second command",
                     12,
                     10,
                     0,
                     2,
                     97,
                     {{"RDS T0010 48\r\n", 1153, timers_reply(many)},
                      {"RD T0058\r\n", 25, timers_reply({{1, 0x00012345, 0}})}},
                     concat(many_bytes, {0x45, 0x23})});
    return cases;
}

std::vector<ReadCase> zd_cases() {
    std::vector<ReadCase> cases;
    // 305419896 is 0x12345678 and is stored whole. 633805 is 0x0009ABCD, of which three words
    // leave room for 0xCD, 0xAB only.
    cases.push_back({"ZD, three words: two registers, the second's low half",
                     16,
                     1,
                     0,
                     2,
                     3,
                     {{"RDS Z01.D 2\r\n", 23, values_reply({305419896, 633805})}},
                     {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB}});
    cases.push_back({"ZD, one double word: one register, the single form",
                     16,
                     1,
                     0,
                     3,
                     1,
                     {{"RD Z01.D\r\n", 12, "4294967295\r\n"}},
                     {0xFF, 0xFF, 0xFF, 0xFF}});
    std::vector<uint32_t> registers;
    std::vector<uint8_t> register_bytes;
    // The largest product, 47 * 89478485 = 4205488795, still fits in 32 bits, so no register value
    // wraps.
    for (uint32_t index = 0; index < 48; ++index) {
        registers.push_back(index * 89478485u);
        append_le(register_bytes, index * 89478485u, 4);
    }
    // A register holds two words, so 97 words need 49 registers: 24, 24 and 1, starting at 1, 25
    // and 49. The last value, 70000, is 0x00011170 and gives 0x70, 0x11.
    cases.push_back({"ZD, 97 words: 24 registers a command, the last one halved",
                     16,
                     1,
                     0,
                     2,
                     97,
                     {{"RDS Z01.D 24\r\n", 265,
                       values_reply(std::vector<uint32_t>(registers.begin(), registers.begin() + 24))},
                      {"RDS Z25.D 24\r\n", 265,
                       values_reply(std::vector<uint32_t>(registers.begin() + 24, registers.end()))},
                      {"RD Z49.D\r\n", 12, "0000070000\r\n"}},
                     concat(register_bytes, {0x70, 0x11})});
    return cases;
}

std::vector<ReadCase> bit_cases() {
    std::vector<ReadCase> cases;
    // 5 words of relay bits are 80 bits: 64 to a command, then the next
    // command 4 channels on, at the same bit.
    const std::vector<uint8_t> mr = {0x01, 0x80, 0x55, 0xAA, 0x0F, 0xF0, 0x3C, 0xC3, 0x96, 0x69};
    // A channel has 16 bits, so 64 bits move the address from 10 to 14 while the bit stays 4. One
    // digit a bit with blanks between makes 2n + 1 characters: 129 for 64 bits.
    cases.push_back({"MR, 5 words as 64 and 16 bits",
                     129,
                     10,
                     4,
                     2,
                     5,
                     {{"RDS MR01004 64\r\n", 129, bits_reply(bits_of({mr.begin(), mr.begin() + 8}))},
                      {"RDS MR01404 16\r\n", 33, bits_reply(bits_of({mr[8], mr[9]}))}},
                     mr});
    const std::vector<uint8_t> cr = bytes_0_to(8, 37);
    // 48 bits are three channels, so the second command starts at channel 13 and brings the last
    // two bytes.
    cases.push_back({"CR words, 48 bits to a command",
                     18,
                     10,
                     0,
                     2,
                     4,
                     {{"RDS CR1000 48\r\n", 97, bits_reply(bits_of({cr.begin(), cr.begin() + 6}))},
                      {"RDS CR1300 16\r\n", 33, bits_reply(bits_of({cr[6], cr[7]}))}},
                     cr});
    const std::vector<uint8_t> b = bytes_0_to(8, 53);
    // Address 32 is 0x20 and is followed by the bit digit, giving B0200. The next command lies 48
    // bits, or 0x30, further on, at B0230.
    cases.push_back({"B, hexadecimal bit numbers",
                     138,
                     32,
                     0,
                     2,
                     4,
                     {{"RDS B0200 48\r\n", 97, bits_reply(bits_of({b.begin(), b.begin() + 6}))},
                      {"RDS B0230 16\r\n", 33, bits_reply(bits_of({b[6], b[7]}))}},
                     b});
    // The first digit goes to bit 0 of the first byte and the last to bit 7 of the second, hence
    // 0x01, 0x80. The pattern reads the same backwards, so it checks the packing but not the
    // direction.
    cases.push_back({"R words, bits without letters",
                     21,
                     5,
                     0,
                     2,
                     1,
                     {{"RDS 00500 16\r\n", 33, bits_reply("1000000000000001")}},
                     {0x01, 0x80}});
    // One word of contacts is 16: two commands of 8, contact k in bit k.
    cases.push_back({"T contacts, one word in two bytes",
                     133,
                     0,
                     5,
                     2,
                     1,
                     {{"RDS T0005 8\r\n", 193, timers_reply(contacts_of("10110001"))},
                      {"RDS T0013 8\r\n", 193, timers_reply(contacts_of("01000000"))}},
                     {0x8D, 0x02}});
    // The second command starts at 3 + 8 = 11. Its only set contact is the last of eight, which
    // lands in bit 7: 0x80.
    cases.push_back({"CTC contacts",
                     132,
                     0,
                     3,
                     2,
                     1,
                     {{"RDS CTC3 8\r\n", 193, timers_reply(contacts_of("11111111"))},
                      {"RDS CTC11 8\r\n", 193, timers_reply(contacts_of("00000001"))}},
                     {0xFF, 0x80}});
    return cases;
}

// With data type 1 one byte, 0 or 1, is stored however many bits are asked for. The buffer still
// has a byte for every eight bits begun, and those after the first must keep the marker.
std::vector<ReadCase> single_bit_cases() {
    std::vector<ReadCase> cases;
    cases.push_back({"CR bit, one bit", 128, 6, 2, 1, 1, {{"RD CR0602\r\n", 3, "1\r\n"}}, {0x01}});
    // The later digits are 1, so storing any item but the first would turn the expected 0 into 1.
    cases.push_back({"CR bit, three bits: the first item only",
                     128,
                     6,
                     2,
                     1,
                     3,
                     {{"RDS CR0602 3\r\n", 7, "0 1 1\r\n"}},
                     {0x00}});
    // Two commands: the second command's first item is bit 66 on, not the
    // request's first bit, and must not replace it.
    cases.push_back({"CR bit, 70 bits over two commands: the first command's bit stays",
                     128,
                     6,
                     2,
                     1,
                     70,
                     {{"RDS CR0602 64\r\n", 129, bits_reply("1" + std::string(63, '0'))},
                      {"RDS CR1002 6\r\n", 13, bits_reply("011111")}},
                     {0x01, M, M, M, M, M, M, M, M}});
    // The state in the second command is 1 and the first is 0, so a second command that replaced
    // the byte would show.
    cases.push_back({"T contacts, 9 bits over two commands: the first command's bit stays",
                     133,
                     0,
                     5,
                     1,
                     9,
                     {{"RDS T0005 8\r\n", 193, timers_reply(contacts_of("01111111"))},
                      {"RD T0013\r\n", 25, timers_reply(contacts_of("1"))}},
                     {0x00, M}});
    // 8 has only bit 3 set and 7 has only bits 0 to 2, so this case and the next fail if a
    // neighbouring bit is picked.
    cases.push_back(
        {"DM bit 3 of the value 8", 135, 100, 3, 1, 1, {{"RD DM00100\r\n", 7, "00008\r\n"}}, {0x01}});
    cases.push_back(
        {"DM bit 3 of the value 7", 135, 100, 3, 1, 1, {{"RD DM00100\r\n", 7, "00007\r\n"}}, {0x00}});
    // Three bits of one word read three words; the bit asked for lies in
    // the first of them, not the last.
    cases.push_back({"DM bit, three bits: bit 3 of the first word",
                     135,
                     100,
                     3,
                     1,
                     3,
                     {{"RDS DM00100 3\r\n", 19, words_reply({8, 0, 0})}},
                     {0x01}});
    // The mirror of the case before: only the last word has bit 3 set, so the result must be 0.
    cases.push_back({"EM bit, three bits: not the last word's bit",
                     136,
                     100,
                     3,
                     1,
                     3,
                     {{"RDS EM00100 3\r\n", 19, words_reply({0, 0, 8})}},
                     {0x00}});
    // The 48 words of the first command are all even, so bit 0 is clear in each. The two words of
    // the second are 1, so a byte taken from there would be 1 instead of 0.
    cases.push_back({"FM bit, 50 bits over two commands: bit 0 of the first word",
                     137,
                     100,
                     0,
                     1,
                     50,
                     {{"RDS FM00100 48\r\n", 289, words_reply(word_values(2, 2, 48))},
                      {"RDS FM00148 2\r\n", 13, words_reply({1, 1})}},
                     {0x00, M, M, M, M, M, M}});
    return cases;
}

std::vector<ReadCase> bit_of_word_cases() {
    std::vector<ReadCase> cases;
    // With a word data type the bit number picks nothing out: both words are stored whole, 513 as
    // 0x01, 0x02 and 3 as 0x03, 0x00.
    cases.push_back({"DM bit, two words",
                     135,
                     100,
                     3,
                     2,
                     2,
                     {{"RDS DM00100 2\r\n", 13, words_reply({513, 3})}},
                     {0x01, 0x02, 0x03, 0x00}});
    // Double and quad words of a word's bits read the words that hold them:
    // count x 2 and count x 4 words, count x 4 and count x 8 bytes.
    cases.push_back({"DM bit, two double words as four words",
                     135,
                     100,
                     3,
                     3,
                     2,
                     {{"RDS DM00100 4\r\n", 25, words_reply({1, 2, 3, 4})}},
                     le16s({1, 2, 3, 4})});
    // Bit 15 is the last of a word, yet the read neither shifts the data nor moves on to the next
    // address.
    cases.push_back({"EM bit, one quad word as four words",
                     136,
                     7,
                     15,
                     7,
                     1,
                     {{"RDS EM00007 4\r\n", 25, words_reply({9, 8, 7, 6})}},
                     le16s({9, 8, 7, 6})});
    return cases;
}

std::vector<ReadCase> all_cases() {
    std::vector<ReadCase> cases;
    // The braced list lives until the loop ends, so the references into it stay valid while the
    // groups are copied out. A new table must be added to this list to be run.
    for (auto&& group :
         {word_cases(), value_cases(), zd_cases(), bit_cases(), single_bit_cases(), bit_of_word_cases()}) {
        cases.insert(cases.end(), group.begin(), group.end());
    }
    return cases;
}

// Each case runs twice: first on an unconfigured link (the set-up, then one
// bracket per command), then again on the running link, where it must store
// the same bytes from the buffer's start again; nothing of the first call
// may carry over.
TEST_F(ReadTest, CommandsRepliesAndStoredBytes) {
    for (const ReadCase& row : all_cases()) {
        SCOPED_TRACE(row.name);
        // The framework has already called SetUp once before the body. Each row closes that round
        // and opens its own, and the framework's TearDown closes the last one, so the calls stay
        // paired.
        TearDown();
        controller.reset();
        reads.clear();
        status = StatusMarker;
        SetUp();
        // The buffer gets exactly the size of the expected bytes, so a read that stores more runs
        // into the guard bytes.
        set_request(row.code, row.address, row.bit, row.data_type, row.count, row.stored.size());

        std::vector<HeardRead> expected_reads;
        std::vector<std::string> replies;
        std::vector<std::vector<std::string>> brackets;
        // The three lists are filled in step, so entry k of each belongs to command k: what the
        // controller should hear, what it answers, and the host calls around it.
        for (const Exchange& exchange : row.exchanges) {
            expected_reads.push_back({exchange.command, exchange.expected_length});
            replies.push_back(exchange.reply);
            brackets.push_back(bracket(exchange.command, exchange.reply));
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first request" : "on the running link");
            // The replies are given again and both logs emptied for each run, so the second run is
            // checked against its own calls alone.
            answer_reads(replies);
            reads.clear();
            host.clear_log();
            buffer.resize(row.stored.size());
            // Taken after the resize, so that the request points at the buffer as it now stands.
            request.data = buffer.data();
            EXPECT_EQ(read(), 1);
            std::vector<std::vector<std::string>> parts = brackets;
            // Only the first run may set the link up. A set-up repeated on the second run would be
            // extra lines in the transcript and fail it.
            if (run == 0) {
                parts.insert(parts.begin(), SetUpAt9600);
            }
            expect_transcript(joined(parts));
            EXPECT_THAT(reads, ElementsAreArray(expected_reads));
            // Compares the whole buffer, so the bytes that must keep their marker are checked
            // along with the stored ones.
            EXPECT_THAT(buffer.contents(), ElementsAreArray(row.stored));
            EXPECT_TRUE(buffer.guards_intact());
            EXPECT_TRUE(status_untouched());
        }
    }
}

}  // namespace
}  // namespace kv::test
