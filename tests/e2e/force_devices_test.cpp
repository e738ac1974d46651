// Forces of every bit device against the simulated controller: the
// neighbourhood of the bit is seeded with the bit opposite to what the
// force asks for, and afterwards the whole memory must equal the seeded
// memory with that one bit changed.

#include "tests/e2e/e2e_fixture.h"

namespace kv::test {
namespace {

using ::testing::ElementsAreArray;

// One force and the single element it may change. `heard` holds one ST or RS for relays, contacts
// and B, but a read and a write for a bit of a DM, EM or FM word, where the whole word is fetched,
// changed and sent back.
struct ForceRow {
    const char* name;
    const char* seed;
    Request request;
    // Any non-zero byte asks for a set: the rows with 2 and 255 expect ST just as those with 1 do.
    uint8_t first_byte;
    std::vector<std::string> heard;
    // The element that changes and its value afterwards.
    sim::Device device;
    // The simulator's own number, not the linear one. Relays other than B use channel x 100 + bit:
    // channel 5, bit 12 and offset 6 make 5 x 16 + 18 = 98, which is channel 6, bit 2, so 602. B
    // counts straight on: 2 x 16 + 10 = 0x2A.
    uint32_t number;
    // Contact keeps a timer's or counter's contact apart from its value and setting, which some
    // rows seed so that a change to them would show too.
    sim::Field field;
    // The bit itself for relays, contacts and B, but the whole word for a word bit: address 100
    // with bit 17 is bit 1 of DM00101, which turns 0x1234 into 0x1236, sent in decimal as 04662.
    uint32_t after;
};

using sim::Device;
using sim::Field;

// Request fields: code, address, bit, data type, count, offset.
const ForceRow force_rows[] = {
    {"CR set",
     "CR0000.U = 0xFFFF\nCR0100.U = 0x5A5A\nCR0200.U = 0xFFFF",
     {128, 1, 5, 1, 1, 0},
     1,
     {"ST CR0105"},
     Device::CR,
     105,
     Field::Value,
     1},
    {"CR reset, the last relay",
     "CR7800.U = 0\nCR7900.U = 0xFFFF",
     {128, 79, 15, 1, 1, 0},
     0,
     {"RS CR7915"},
     Device::CR,
     7915,
     Field::Value,
     0},
    {"CR reset, the offset carried into the next channel",
     "CR0500.U = 0xFFFF\nCR0600.U = 0xFFFF",
     {128, 5, 12, 1, 1, 6},
     0,
     {"RS CR0602"},
     Device::CR,
     602,
     Field::Value,
     0},
    {"MR reset",
     "MR01100.U = 0xFFFF\nMR01200.U = 0xFFFF\nMR01300.U = 0xFFFF",
     {129, 12, 3, 1, 1, 0},
     0,
     {"RS MR01203"},
     Device::MR,
     1203,
     Field::Value,
     0},
    {"LR set by 255",
     "LR00700.U = 0x7FFF\nLR00800.U = 0",
     {130, 7, 15, 1, 1, 0},
     255,
     {"ST LR00715"},
     Device::LR,
     715,
     Field::Value,
     1},
    {"R set by 2, the last relay",
     "R59800.U = 0x1234\nR59900.U = 0x0F0F",
     {131, 599, 15, 1, 1, 0},
     2,
     {"ST R59915"},
     Device::R,
     59915,
     Field::Value,
     1},
    {"R set, bit 17 is the next channel's bit 1",
     "R00000.U = 0x0002\nR00200.U = 0x0002",
     {131, 0, 17, 1, 1, 0},
     1,
     {"ST R00101"},
     Device::R,
     101,
     Field::Value,
     1},
    {"CTC contact reset",
     "CTC2.contact = 1\nCTC3.contact = 1\nCTC3.set = 77\nCTH1 = 5",
     {132, 0, 3, 1, 1, 0},
     0,
     {"RS CTC3"},
     Device::CTC,
     3,
     Field::Contact,
     0},
    {"T contact set",
     "T0006.contact = 0\nT0008.contact = 1\nT0007 = 70\nT0007.set = 700",
     {133, 0, 7, 1, 1, 0},
     1,
     {"ST T0007"},
     Device::T,
     7,
     Field::Contact,
     1},
    {"C contact set, the last, through the offset",
     "C3998.contact = 1\nC3999 = 4",
     {134, 0, 3997, 1, 1, 2},
     1,
     {"ST C3999"},
     Device::C,
     3999,
     Field::Contact,
     1},
    {"B set",
     "B0010.U = 0xFFFF\nB0020.U = 0xFBFF\nB0030.U = 0xFFFF",
     {138, 2, 10, 1, 1, 0},
     1,
     {"ST B002A"},
     Device::B,
     0x2A,
     Field::Value,
     1},
    {"B reset, the last bit",
     "B3FE0.U = 0xFFFF\nB3FF0.U = 0xFFFF",
     {138, 1023, 15, 1, 1, 0},
     0,
     {"RS B3FFF"},
     Device::B,
     0x3FFF,
     Field::Value,
     0},
    {"DM bit set in the next word",
     "DM00100 = 0xFFFF\nDM00101 = 0x1234\nDM00102 = 0xFFFF",
     {135, 100, 17, 1, 1, 0},
     1,
     {"RD DM00101", "WR DM00101 04662"},
     Device::DM,
     101,
     Field::Value,
     0x1236},
    {"DM bit: the offset counts bits whatever the data type",
     "DM00100 = 0\nDM00101 = 0xFFFF",
     {135, 100, 0, 2, 1, 3},
     1,
     {"RD DM00100", "WR DM00100 00008"},
     Device::DM,
     100,
     Field::Value,
     0x0008},
    {"EM bit reset: bit 15 and offset 1 are the next word's bit 0",
     "EM00200 = 0x7FFF\nEM00201 = 0xFFFF",
     {136, 200, 15, 1, 1, 1},
     0,
     {"RD EM00201", "WR EM00201 65534"},
     Device::EM,
     201,
     Field::Value,
     0xFFFE},
    {"FM bit reset, the last word",
     "FM32766 = 0xFFFF\nFM32767 = 0x8001",
     {137, 32767, 15, 1, 1, 0},
     0,
     {"RD FM32767", "WR FM32767 00001"},
     Device::FM,
     32767,
     Field::Value,
     0x0001},
};

// Each row gets a fixture of its own, started by SetUp, so no memory carries over between rows.
class ForceDevices : public EndToEndTest, public ::testing::WithParamInterface<ForceRow> {};

TEST_P(ForceDevices, ChangesTheOneBit) {
    const ForceRow& row = GetParam();
    seed(row.seed);
    ASSERT_NE(memory().get(row.device, row.number, row.field), row.after) << "the seed must show the change";
    // Copied after seeding and before the force, then given the one change, so that the comparison
    // catches a disturbed neighbour as well as a missing write.
    sim::Memory expected = memory();
    expected.set(row.device, row.number, row.after, row.field);

    set_request(row.request);
    const IoRequest before = request;
    // The request only points at io_arg, so its copy above would share any change made there; the
    // arg needs a copy of its own.
    const IoArg arg_before = io_arg;
    EXPECT_EQ(force(row.first_byte), 1);
    EXPECT_TRUE(status_untouched());
    EXPECT_THAT(heard_commands(), ElementsAreArray(row.heard));
    EXPECT_TRUE(memory() == expected) << "memory after the force:\n"
                                      << memory_text(memory()) << "expected:\n"
                                      << memory_text(expected);
    // For word bits the driver also reads a word on the way, and that must not land in the
    // caller's byte.
    EXPECT_EQ(buffer.contents(), std::vector<uint8_t>{row.first_byte}) << "the force wrote the caller's data";
    EXPECT_EQ(request.data_type, before.data_type);
    EXPECT_EQ(request.offset, before.offset);
    EXPECT_EQ(request.count, before.count);
    EXPECT_EQ(io_arg.device_code, arg_before.device_code);
}

std::string row_name(const ::testing::TestParamInfo<ForceRow>& info) {
    // The index is part of the name, so inserting a row renames the tests after it.
    return test_name(info.index, info.param.name);
}

INSTANTIATE_TEST_SUITE_P(EveryBitDevice, ForceDevices, ::testing::ValuesIn(force_rows), row_name);

// A set and then a reset of the same bit of a DM word bring the word back,
// and a read of the bit follows each step.
TEST_F(EndToEndTest, ForceAndReadBackOneDmBit) {
    // Bit 9 is clear in 0xA5A5, so a set gives 0xA7A5 and a reset brings 0xA5A5 back.
    memory().set(sim::Device::DM, 500, 0xA5A5);
    const Request bit9{135, 500, 9, 1, 1, 0};
    for (const uint8_t wanted : {1, 0, 1}) {
        SCOPED_TRACE(static_cast<int>(wanted));
        set_request(bit9);
        EXPECT_EQ(force(wanted), 1);
        // Puts the marker back in the buffer; the force left `wanted` there, and a read that
        // stored nothing would otherwise pass.
        set_request(bit9);
        EXPECT_EQ(read(), 1);
        EXPECT_EQ(buffer.contents(), std::vector<uint8_t>{wanted});
        EXPECT_EQ(memory().get(sim::Device::DM, 500), wanted != 0 ? 0xA7A5u : 0xA5A5u);
    }
}

}  // namespace
}  // namespace kv::test
