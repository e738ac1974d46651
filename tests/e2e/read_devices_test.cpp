// Reads of every device code against the simulated controller: memory
// seeded in the simulator, the commands it heard, and the bytes the caller
// got, spelled out for each row. The reference model must agree with every
// row, since the property test leans on it.

#include "tests/e2e/e2e_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAreArray;

// One read from seed to result. The expected commands and bytes are written out by hand instead of
// computed, so a row checks the driver and the reference model independently of each other.
struct ReadRow {
    const char* name;
    // One assignment per line; several values after a name go to consecutive elements, so "DM00100
    // = 1234 0xBEEF 7" fills DM00100 to DM00102. Rows often seed a neighbour or another field as
    // well, such as T0005 next to T0005.set, so that reading the wrong one gives different bytes.
    const char* seed;
    // The offset counts in units of the data type and is converted to the device's own unit. For
    // T, word offset 3 from address 10 becomes (3 + 1) / 2 = 2 values, hence T0012; for CR bits,
    // bit 12 plus offset 6 is 18, hence bit 2 of the next channel.
    Request request;
    // In the order sent: RD for a single item, RDS with a count for several. Long reads are split,
    // so four CR words are 64 relays and go out as 48 from CR1000 and 16 from CR1300, three
    // channels further on.
    std::vector<std::string> heard;
    // Least significant byte first, so 1234 (0x04D2) is D2 04. Relays pack upwards from the lowest
    // bit: the MR read from channel 12 bit 14 finds relays 0, 2, 3 and 15 on, which is 0x800D,
    // stored as 0D 80.
    std::vector<uint8_t> bytes;
};

// Request fields: code, address, bit, data type, count, offset.
const ReadRow read_rows[] = {
    {"DM words",
     "DM00100 = 1234 0xBEEF 7",
     {0, 100, 0, 2, 3, 0},
     {"RDS DM00100 3"},
     {0xD2, 0x04, 0xEF, 0xBE, 0x07, 0x00}},
    {"DM type 4 as words, at the end of DM",
     "DM65533 = 1 65535",
     {0, 65533, 0, 4, 2, 0},
     {"RDS DM65533 2"},
     {0x01, 0x00, 0xFF, 0xFF}},
    {"DM double word with an offset",
     "DM00103 = 9\nDM00104 = 5 6",
     {0, 100, 0, 3, 1, 2},
     {"RDS DM00104 2"},
     {0x05, 0x00, 0x06, 0x00}},
    {"CM", "CM11998 = 65535", {1, 11998, 0, 2, 1, 0}, {"RD CM11998"}, {0xFF, 0xFF}},
    {"TM", "TM511 = 0x0102", {2, 511, 0, 2, 1, 0}, {"RD TM511"}, {0x02, 0x01}},
    {"EM", "EM65534 = 0x1234", {3, 65534, 0, 2, 1, 0}, {"RD EM65534"}, {0x34, 0x12}},
    {"FM quad word",
     "FM32764 = 1 2 3 0xFFFF",
     {4, 32764, 0, 7, 1, 0},
     {"RDS FM32764 4"},
     {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFF, 0xFF}},
    {"Z, the low halves",
     "Z01.D = 0x00050006\nZ02.D = -1",
     {5, 1, 0, 2, 2, 0},
     {"RDS Z01 2"},
     {0x06, 0x00, 0xFF, 0xFF}},
    {"AT",
     "AT6 = 99\nAT7 = 4294967295",
     {6, 6, 0, 3, 2, 0},
     {"RDS AT6 2"},
     {0x63, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"CTH", "CTH1 = 70000", {7, 1, 0, 3, 1, 0}, {"RD CTH1"}, {0x70, 0x11, 0x01, 0x00}},
    {"PCTC: the comparators' values, not the counter's",
     "CTH1 = 555\nCTC2.set = 100\nCTC3.set = 200\nCTC3.contact = 1",
     {8, 2, 0, 3, 2, 0},
     {"RDS CTC2 2"},
     {0x64, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00}},
    {"PT: the set value",
     "T0005 = 42\nT0005.set = 100\nT0005.contact = 1",
     {9, 5, 0, 3, 1, 0},
     {"RD T0005"},
     {0x64, 0x00, 0x00, 0x00}},
    {"PC: the set value",
     "C3999 = 1\nC3999.set = 0x12345678",
     {10, 3999, 0, 3, 1, 0},
     {"RD C3999"},
     {0x78, 0x56, 0x34, 0x12}},
    {"CTC: the value field of its item",
     "CTH0 = 9\nCTC0.set = 7",
     {11, 0, 0, 3, 1, 0},
     {"RD CTC0"},
     {0x07, 0x00, 0x00, 0x00}},
    {"T in words, odd count: the last value's low half",
     "T0010 = 0x00010002\nT0010.set = 5\nT0011 = 0x00030004\nT0011.set = 6",
     {12, 10, 0, 2, 3, 0},
     {"RDS T0010 2"},
     {0x02, 0x00, 0x01, 0x00, 0x04, 0x00}},
    {"T with a word offset rounded up to a value",
     "T0011 = 1\nT0012 = 0x00090008",
     {12, 10, 0, 2, 1, 3},
     {"RD T0012"},
     {0x08, 0x00}},
    {"C quad word: two values",
     "C0000 = 1\nC0001 = -2\nC0001.set = 3",
     {13, 0, 0, 7, 1, 0},
     {"RDS C0000 2"},
     {0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
    {"W, hexadecimal number", "W3FFF = 0xABCD", {14, 0x3FFF, 0, 2, 1, 0}, {"RD W3FFF"}, {0xCD, 0xAB}},
    {"W double word with an offset",
     "W001A = 7 8",
     {14, 0x18, 0, 3, 1, 1},
     {"RDS W001A 2"},
     {0x07, 0x00, 0x08, 0x00}},
    {"VM", "VM9499 = 12", {15, 9499, 0, 2, 1, 0}, {"RD VM9499"}, {0x0C, 0x00}},
    {"ZD, odd count of words",
     "Z01.D = 0x00020001\nZ02.D = 0x00040003",
     {16, 1, 0, 2, 3, 0},
     {"RDS Z01.D 2"},
     {0x01, 0x00, 0x02, 0x00, 0x03, 0x00}},
    {"ZD, one register", "Z12.D = -2", {16, 12, 0, 3, 1, 0}, {"RD Z12.D"}, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"ZF",
     "ZF131068 = 9 8 7 6",
     {17, 131068, 0, 2, 4, 0},
     {"RDS ZF131068 4"},
     {0x09, 0x00, 0x08, 0x00, 0x07, 0x00, 0x06, 0x00}},
    {"CR words, in two commands",
     "CR1000.U = 0x8001 0x1234 0xFFFF 0x0F0F",
     {18, 10, 0, 2, 4, 0},
     {"RDS CR1000 48", "RDS CR1300 16"},
     {0x01, 0x80, 0x34, 0x12, 0xFF, 0xFF, 0x0F, 0x0F}},
    {"MR word, the last channel",
     "MR99815 = 1\nMR99900.U = 0xA55A",
     {19, 999, 0, 2, 1, 0},
     {"RDS MR99900 16"},
     {0x5A, 0xA5}},
    {"LR word", "LR00000.U = 0x0180\nLR00100 = 1", {20, 0, 0, 2, 1, 0}, {"RDS LR00000 16"}, {0x80, 0x01}},
    {"R word: no letters in the command",
     "R59900.U = 0x0102",
     {21, 599, 0, 2, 1, 0},
     {"RDS 59900 16"},
     {0x02, 0x01}},
    {"CR bit", "CR0602 = 1", {128, 6, 2, 1, 1, 0}, {"RD CR0602"}, {0x01}},
    {"CR bit, the offset carried into the next channel",
     "CR0602 = 1\nCR0514 = 0",
     {128, 5, 12, 1, 1, 6},
     {"RD CR0602"},
     {0x01}},
    {"MR bits in a word across two channels",
     "MR01200.U = 0x4000\nMR01300.U = 0x2003",
     {129, 12, 14, 2, 1, 0},
     {"RDS MR01214 16"},
     {0x0D, 0x80}},
    {"LR bit that is off between two that are on",
     "LR00714 = 1\nLR00800 = 1",
     {130, 7, 15, 1, 1, 0},
     {"RD LR00715"},
     {0x00}},
    {"R bit", "R59915 = 1", {131, 599, 15, 1, 1, 0}, {"RD 59915"}, {0x01}},
    {"CTC contact", "CTC3.contact = 1", {132, 0, 3, 1, 1, 0}, {"RD CTC3"}, {0x01}},
    {"T contacts as a word: two commands of eight",
     "T0005.contact = 1\nT0012.contact = 1\nT0013.contact = 1\nT0020.contact = 1\nT0021.contact = 1",
     {133, 0, 5, 2, 1, 0},
     {"RDS T0005 8", "RDS T0013 8"},
     {0x81, 0x81}},
    {"C contact", "C3999.contact = 1\nC3999 = 5", {134, 0, 3999, 1, 1, 0}, {"RD C3999"}, {0x01}},
    {"DM bit in the next word",
     "DM00100 = 0xFFFF\nDM00101 = 2",
     {135, 100, 17, 1, 1, 0},
     {"RD DM00101"},
     {0x01}},
    {"DM bit that is off", "DM00101 = 0xFFFD", {135, 100, 17, 1, 1, 0}, {"RD DM00101"}, {0x00}},
    {"EM bits as words",
     "EM00200 = 1 2",
     {136, 200, 0, 2, 2, 0},
     {"RDS EM00200 2"},
     {0x01, 0x00, 0x02, 0x00}},
    {"FM bits as a double word: two words",
     "FM00010 = 0x1111 0x2222",
     {137, 10, 0, 3, 1, 0},
     {"RDS FM00010 2"},
     {0x11, 0x11, 0x22, 0x22}},
    {"B words, in two commands",
     "B0200.U = 0x1234 0x5678 0x9ABC 0xDEF0",
     {138, 32, 0, 2, 4, 0},
     {"RDS B0200 48", "RDS B0230 16"},
     {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE}},
    {"B bit, the offset carried into the next word",
     "B0110 = 1",
     {138, 16, 15, 1, 1, 1},
     {"RD B0110"},
     {0x01}},
    {"B, the last bit", "B3FFF = 1", {138, 1023, 15, 1, 1, 0}, {"RD B3FFF"}, {0x01}},
};

// Adds nothing to EndToEndTest but the row parameter, so each row runs as a test of its own with a
// fresh fixture object.
class ReadDevices : public EndToEndTest, public ::testing::WithParamInterface<ReadRow> {};

// Memory and request have to be in place before read(), because the commands and the stored bytes
// both follow from them.
TEST_P(ReadDevices, StoresWhatTheControllerHolds) {
    const ReadRow& row = GetParam();
    seed(row.seed);
    set_request(row.request);
    // An ASSERT, so that a row with the wrong number of bytes stops here as a mistake in the table
    // instead of going on to look like a driver failure.
    ASSERT_EQ(buffer.size(), row.bytes.size()) << "the row's bytes are the request's elements";

    EXPECT_EQ(read(), 1);
    EXPECT_TRUE(status_untouched());
    // Compares number and order as well as text, so an extra, missing or swapped command fails
    // even if the bytes come out right.
    EXPECT_THAT(heard_commands(), ElementsAreArray(row.heard));
    EXPECT_THAT(buffer.contents(), ElementsAreArray(row.bytes));

    // The model works from the simulator's memory, not from the row's seed text, and runs after
    // the read, so it sees the same contents the driver was answered from.
    const ReadPrediction prediction = predict_read(memory(), row.request);
    EXPECT_EQ(prediction.outcome, ReadOutcome::Stored);
    // The model keeps bytes as int because it uses -1, which no real byte can equal, in a bit
    // read's bytes after the first. The row's bytes are widened to match.
    std::vector<int> expected(row.bytes.begin(), row.bytes.end());
    EXPECT_EQ(prediction.bytes, expected) << "the reference model disagrees with the row";
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores,
// while the row names contain spaces and commas; index and name both go through test_name for that
// reason.
std::string row_name(const ::testing::TestParamInfo<ReadRow>& info) {
    return test_name(info.index, info.param.name);
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, ReadDevices, ::testing::ValuesIn(read_rows), row_name);

// A read of more words than one command carries goes on where the first
// command ended, and every word lands where the request put it.
TEST_F(EndToEndTest, ReadOfFiftyWordsInTwoCommands) {
    for (uint32_t i = 0; i < 50; ++i) {
        // Word i holds i + 1 in both bytes, from 0x0101 in DM00100 to 0x3232 in DM00149, so each
        // word is different and a skipped, repeated or misplaced one can be told from its bytes.
        memory().set(sim::Device::DM, 100 + i, 0x0101u * (i + 1));
    }
    // The word just past the request: if the second command read on too far or started one word
    // late, AD DE would turn up in the buffer.
    memory().set(sim::Device::DM, 150, 0xDEAD);
    set_request({0, 100, 0, 2, 50, 0});
    EXPECT_EQ(read(), 1);
    // The second command starts at 100 + 48 = 148 and asks for the remaining 50 - 48 = 2 words.
    EXPECT_THAT(heard_commands(), ElementsAreArray({"RDS DM00100 48", "RDS DM00148 2"}));
    std::vector<uint8_t> expected;
    for (uint32_t i = 0; i < 50; ++i) {
        expected.push_back(static_cast<uint8_t>(i + 1));
        expected.push_back(static_cast<uint8_t>(i + 1));
    }
    EXPECT_THAT(buffer.contents(), ElementsAreArray(expected));
    EXPECT_TRUE(status_untouched());
}

// Requests the driver turns down itself: refused before the link is
// touched (nothing on the line), or once it is set up (no command).
struct RefusedRow {
    const char* name;
    Request request;
    // True where the data type has a unit for the offset but does not fit the device, which is
    // found only after the break has gone out. False where the code or type already fails when the
    // start is worked out.
    bool after_set_up;
};

// Codes 22 and 139 lie just past the two known ranges, 0 to 21 and 128 to 138.
const RefusedRow refused_rows[] = {
    {"device code 22", {22, 0, 0, 2, 1, 0}, false},
    {"device code 139", {139, 0, 0, 2, 1, 0}, false},
    {"data type 0", {0, 0, 0, 0, 1, 0}, false},
    {"data type 8", {138, 0, 0, 8, 1, 0}, false},
    {"bit type on DM", {0, 0, 0, 1, 1, 0}, false},
    {"bit type on a relay word", {18, 0, 0, 1, 1, 0}, false},
    {"bytes of DM", {0, 0, 0, 5, 2, 0}, true},
    {"type 4 on CR bits", {128, 0, 0, 4, 1, 0}, true},
    {"double words of MR bits", {129, 0, 0, 3, 1, 0}, true},
    {"bytes of the DM bits", {135, 0, 0, 5, 1, 0}, true},
};

TEST_F(EndToEndTest, RefusedReadsSendNoCommand) {
    for (const RefusedRow& row : refused_rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own start: the checks below compare the whole record, and a break
        // left from an earlier row would fail them.
        start(19200);
        memory().set(sim::Device::DM, 0, 1);
        // The explicit 8 gives every row the same buffer size, whatever its data type, to compare
        // with eight markers.
        set_request(row.request, 8);
        EXPECT_EQ(read(), 0);
        // Both kinds of refusal give the same status, so only the traffic checked below tells them
        // apart.
        EXPECT_TRUE(status_is(7));
        EXPECT_TRUE(heard_commands().empty());
        // A refused read must leave the caller's buffer as it was, so each byte still holds the
        // marker.
        EXPECT_EQ(buffer.contents(), std::vector<uint8_t>(8, GuardedBuffer::Marker));
        if (row.after_set_up) {
            EXPECT_THAT(peer.line(), ElementsAreArray({"break"}));
        } else {
            EXPECT_TRUE(host.transcript().empty());
        }
        // The model has to draw the same line between the two kinds of refusal, not merely predict
        // a failure.
        EXPECT_EQ(predict_read(memory(), row.request).outcome,
                  row.after_set_up ? ReadOutcome::RejectedAfterSetUp : ReadOutcome::RejectedAtOnce);
    }
}

}  // namespace
}  // namespace kv::test
