// Writes of every writable device code against the simulated controller:
// the commands it heard, its whole memory afterwards (the seeded memory with
// exactly the written elements changed), and a read of the same request
// giving back what was written.

#include "sim/memory_file.h"
#include "tests/e2e/e2e_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAreArray;

// One write and all that must follow from it. The same request is used for the write and for the
// read back, so a row needs no separate expectation for the read.
struct WriteRow {
    const char* name;
    const char* seed;
    Request request;
    // Exactly the bytes of the request's elements: three words of type 2 take 6 bytes, one element
    // of type 3 takes 4 and one of type 7 takes 8.
    std::vector<uint8_t> data;
    // The commands in the order sent. A request too long for one command has an entry for each:
    // nine DM words give a WRS with eight values, then a WR with the ninth.
    std::vector<std::string> heard;
    // An assignment gives the element's whole value, kept parts included: writing 5 to Z03 over
    // 0x00070009 is expected as 0x00070005.
    const char* written;  // memory-file assignments the write makes over the seed
};

// Lays each word out low byte first, as the caller's buffer holds it: 0x1234 becomes 0x34, 0x12. A
// 32-bit value is therefore given low word first, so 123456 (0x0001E240) is written as 0xE240,
// 0x0001.
std::vector<uint8_t> words(std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> bytes;
    for (uint16_t value : values) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    return bytes;
}

// Request fields: code, address, bit, data type, count, offset.
const WriteRow write_rows[] = {
    {"DM words",
     "DM00099 = 7\nDM00103 = 7",
     {0, 100, 0, 2, 3, 0},
     words({1, 2, 65535}),
     {"WRS DM00100 3 00001 00002 65535"},
     "DM00100 = 1 2 65535"},
    {"DM, nine words of type 4 in two commands",
     "",
     {0, 100, 0, 4, 9, 0},
     words({1, 2, 3, 4, 5, 6, 7, 8, 9}),
     {"WRS DM00100 8 00001 00002 00003 00004 00005 00006 00007 00008", "WR DM00108 00009"},
     "DM00100 = 1 2 3 4 5 6 7 8 9"},
    {"CM double word",
     "",
     {1, 5, 0, 3, 1, 0},
     words({0x5678, 0x1234}),
     {"WRS CM00005 2 22136 04660"},
     "CM00005 = 0x5678 0x1234"},
    {"TM", "", {2, 511, 0, 2, 1, 0}, words({7}), {"WR TM511 00007"}, "TM511 = 7"},
    {"EM quad word",
     "",
     {3, 0, 0, 7, 1, 0},
     words({1, 2, 3, 4}),
     {"WRS EM00000 4 00001 00002 00003 00004"},
     "EM00000 = 1 2 3 4"},
    {"FM, the last word",
     "",
     {4, 32767, 0, 2, 1, 0},
     words({65535}),
     {"WR FM32767 65535"},
     "FM32767 = 65535"},
    {"Z: the low half, the high half stays",
     "Z03.D = 0x00070009",
     {5, 3, 0, 2, 1, 0},
     words({5}),
     {"WR Z03 00005"},
     "Z03.D = 0x00070005"},
    {"CTH", "CTH1 = 3", {7, 0, 0, 3, 1, 0}, words({0xE240, 0x0001}), {"WR CTH0 0000123456"}, "CTH0 = 123456"},
    {"PCTC: the comparator's value",
     "CTH0 = 9\nCTC1.contact = 1",
     {8, 1, 0, 3, 1, 0},
     words({500, 0}),
     {"WS CTC1 0000000500"},
     "CTC1.set = 500"},
    {"PT: the set value, the current value stays",
     "T0005 = 42",
     {9, 5, 0, 3, 1, 0},
     words({100, 0}),
     {"WS T0005 0000000100"},
     "T0005.set = 100"},
    {"PC, negative",
     "C0007 = 3",
     {10, 7, 0, 3, 1, 0},
     words({0xFFFF, 0xFFFF}),
     {"WS C0007 -0000000001"},
     "C0007.set = -1"},
    {"T in words, odd count: the last value's high half 0",
     "T0011 = -1\nT0011.set = 9",
     {12, 10, 0, 2, 3, 0},
     words({1, 2, 3}),
     {"WRS T0010 2 0000131073 0000000003"},
     "T0010 = 131073\nT0011 = 3"},
    {"T, negative",
     "T0005.set = 8",
     {12, 5, 0, 3, 1, 0},
     words({0xFFFE, 0xFFFF}),
     {"WR T0005 -0000000002"},
     "T0005 = -2"},
    {"C quad word: the most negative value and another",
     "",
     {13, 0, 0, 7, 1, 0},
     words({0, 0x8000, 5, 0}),
     {"WRS C0000 2 -2147483648 0000000005"},
     "C0000 = -2147483648\nC0001 = 5"},
    {"T, eight negative values: the longest command",
     "",
     {12, 3992, 0, 3, 8, 0},
     words({0xFFFF, 0xFFFF, 0xFFFE, 0xFFFF, 0xFFFD, 0xFFFF, 0xFFFC, 0xFFFF, 0xFFFB, 0xFFFF, 0xFFFA, 0xFFFF,
            0xFFF9, 0xFFFF, 0xFFF8, 0xFFFF}),
     {"WRS T3992 8 -0000000001 -0000000002 -0000000003 -0000000004 -0000000005 -0000000006 -0000000007 "
      "-0000000008"},
     "T3992 = -1\nT3993 = -2\nT3994 = -3\nT3995 = -4\nT3996 = -5\nT3997 = -6\nT3998 = -7\nT3999 = -8"},
    {"W, hexadecimal number", "", {14, 0x1A, 0, 2, 1, 0}, words({7}), {"WR W001A 00007"}, "W001A = 7"},
    {"VM", "", {15, 9499, 0, 2, 1, 0}, words({12345}), {"WR VM9499 12345"}, "VM9499 = 12345"},
    {"ZD, odd count: the last pair's high half 0",
     "Z02.D = -1",
     {16, 1, 0, 2, 3, 0},
     words({1, 2, 3}),
     {"WRS Z01.D 2 0000131073 0000000003"},
     "Z01.D = 131073\nZ02.D = 3"},
    {"ZD, negative registers",
     "",
     {16, 11, 0, 3, 2, 0},
     words({0xFFFF, 0xFFFF, 0, 0x8000}),
     {"WRS Z11.D 2 -0000000001 -2147483648"},
     "Z11.D = -1\nZ12.D = -2147483648"},
    {"ZD, ten words in two commands",
     "",
     {16, 1, 0, 2, 10, 0},
     words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
     {"WRS Z01.D 4 0000131073 0000262147 0000393221 0000524295", "WR Z05.D 0000655369"},
     "Z01.D = 131073\nZ02.D = 262147\nZ03.D = 393221\nZ04.D = 524295\nZ05.D = 655369"},
    {"ZF, the last word", "", {17, 131071, 0, 2, 1, 0}, words({9}), {"WR ZF131071 00009"}, "ZF131071 = 9"},
    {"CR words, ten in two commands",
     "CR0100.U = 0xFFFF\nCR1200.U = 0xFFFF",
     {18, 2, 0, 2, 10, 0},
     words({1, 2, 3, 4, 5, 6, 7, 8, 9, 0x8000}),
     {"WRS CR0200.U 8 00001 00002 00003 00004 00005 00006 00007 00008", "WRS CR1000.U 2 00009 32768"},
     "CR0200.U = 1 2 3 4 5 6 7 8 9 0x8000"},
    {"MR words", "", {19, 3, 0, 2, 2, 0}, words({7, 8}), {"WRS MR00300.U 2 00007 00008"}, "MR00300.U = 7 8"},
    {"LR word, the last channel",
     "LR99900.U = 0xFFFF",
     {20, 999, 0, 2, 1, 0},
     words({0x8001}),
     {"WR LR99900.U 32769"},
     "LR99900.U = 0x8001"},
    {"R word",
     "R59800.U = 1",
     {21, 599, 0, 2, 1, 0},
     words({0xFFFF}),
     {"WR R59900.U 65535"},
     "R59900.U = 0xFFFF"},
};

// WithParamInterface adds GetParam() to a fixture that already is a test class; TestWithParam
// would bring in a second Test base.
class WriteDevices : public EndToEndTest, public ::testing::WithParamInterface<WriteRow> {};

// The expected memory is built from the seed and the row before the write runs, so nothing the
// driver does can leak into it. The read comes last because it relies on what the write left in
// the controller.
TEST_P(WriteDevices, ChangesExactlyTheWrittenElementsAndReadsBack) {
    const WriteRow& row = GetParam();
    seed(row.seed);
    // A copy, so the row's assignments change only the expectation and the controller still holds
    // just the seed when the write starts.
    sim::Memory expected = memory();
    std::string error;
    // Stops the test if the row's text does not load, since comparing against a half-built
    // expectation would tell nothing.
    ASSERT_TRUE(sim::load_memory_text(row.written, expected, &error)) << error;

    set_request(row.request);
    // Checked before the fill, so that a row whose data and count disagree is reported as a
    // mistake in the table and not as a failed write.
    ASSERT_EQ(buffer.size(), row.data.size()) << "the row's data are the request's elements";
    buffer.fill(row.data);
    request.data = buffer.data();
    EXPECT_EQ(write(), 1);
    // The status is written only when the result is 0, so a success must leave it as it was.
    EXPECT_TRUE(status_untouched());
    // Number and order both count: the right values split differently over the commands fail here
    // even if the memory ends up the same.
    EXPECT_THAT(heard_commands(), ElementsAreArray(row.heard));
    EXPECT_EQ(buffer.contents(), row.data) << "the write changed the caller's data";
    // Comparing the whole memory also catches writes beside the target: in the first row DM00099
    // and DM00103 must still be 7 around the three written words.
    EXPECT_TRUE(memory() == expected) << "memory after the write:\n"
                                      << memory_text(memory()) << "expected:\n"
                                      << memory_text(expected);

    // Gives the read a fresh buffer. With the written data still in place, a read that stored
    // nothing would pass the last comparison.
    set_request(row.request);
    EXPECT_EQ(read(), 1);
    EXPECT_TRUE(status_untouched());
    // Covers only the words asked for. With three words written to T0010, the zero high half of
    // T0011 lies outside the buffer, and only the memory comparison above sees it.
    EXPECT_EQ(buffer.contents(), row.data) << "read back";
}

// The row names contain blanks, commas and colons, which googletest does not accept in a test
// name, so they go through test_name along with the row's index.
std::string row_name(const ::testing::TestParamInfo<WriteRow>& info) {
    return test_name(info.index, info.param.name);
}

// Each row becomes a test of its own, so one failing row does not stop the others, and a new row
// in the table needs no further code.
INSTANTIATE_TEST_SUITE_P(EveryWritableDevice, WriteDevices, ::testing::ValuesIn(write_rows), row_name);

}  // namespace
}  // namespace kv::test
