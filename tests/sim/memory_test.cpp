// Direct memory access and the memory file format.
#include "sim/memory.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/memory_file.h"

namespace kv::sim {
namespace {

// Checks the simulated controller's memory at two levels: single elements through Memory's own
// calls, and whole memories through the text that load_memory_text reads and save_memory_text
// writes. Each test builds its own Memory, so none depends on another. For a missing element poke
// and peek return false, while set and get throw std::out_of_range. A refused operation is checked
// by comparing the memory with a default-constructed one.
TEST(Memory, PeekAndPokeKeepToEachDevicesRangeAndFields) {
    struct Case {
        Device device;
        uint32_t number;
        Field field;
        // The result expected from both poke and peek. A CTC's current value cannot be a row here,
        // because it can be read but not written.
        bool exists;
    };
    // Most rows pair the last valid number with the first invalid one. Decimal relay numbers are
    // channel x 100 + bit, with bits 0 to 15, so CR 7915 is the last bit of channel 79 and 7916
    // names nothing. With Field::Word the number is the channel itself, hence CR 79. B counts bits
    // in plain hexadecimal, so its last word is 0x3FFF / 16 = 0x3FF.
    const Case cases[] = {
        {Device::DM, 65534, Field::Value, true},  {Device::DM, 65535, Field::Value, false},
        {Device::DM, 0, Field::Set, false},       {Device::DM, 0, Field::Word, false},
        {Device::ZF, 131071, Field::Value, true}, {Device::ZF, 131072, Field::Value, false},
        {Device::W, 0x3FFF, Field::Value, true},  {Device::W, 0x4000, Field::Value, false},
        {Device::Z, 0, Field::Value, false},      {Device::Z, 1, Field::Value, true},
        {Device::Z, 12, Field::Value, true},      {Device::Z, 13, Field::Value, false},
        {Device::AT, 7, Field::Value, true},      {Device::AT, 8, Field::Value, false},
        {Device::T, 3999, Field::Set, true},      {Device::T, 3999, Field::Contact, true},
        {Device::T, 4000, Field::Value, false},   {Device::CTH, 1, Field::Contact, false},
        {Device::CTC, 3, Field::Set, true},       {Device::CTC, 4, Field::Set, false},
        {Device::CR, 7915, Field::Value, true},   {Device::CR, 7916, Field::Value, false},
        {Device::CR, 8000, Field::Value, false},  {Device::CR, 79, Field::Word, true},
        {Device::CR, 80, Field::Word, false},     {Device::R, 59915, Field::Value, true},
        {Device::R, 60000, Field::Value, false},  {Device::B, 0x3FFF, Field::Value, true},
        {Device::B, 0x4000, Field::Value, false}, {Device::B, 0x3FF, Field::Word, true},
        {Device::B, 0x400, Field::Word, false},   {Device::MR, 0, Field::Set, false},
    };
    for (const Case& c : cases) {
        Memory m;
        // A start value other than the poked 1, so a peek that returns true without storing
        // anything fails the check below.
        uint32_t v = 12345;
        EXPECT_EQ(m.poke(c.device, c.number, c.field, 1), c.exists)
            << device_info(c.device).mnemonic << " " << c.number;
        EXPECT_EQ(m.peek(c.device, c.number, c.field, &v), c.exists)
            << device_info(c.device).mnemonic << " " << c.number;
        if (c.exists)
            EXPECT_EQ(v, 1u) << device_info(c.device).mnemonic << " " << c.number;
        else
            EXPECT_EQ(m, Memory()) << "a refused poke changed memory";
    }
}

TEST(Memory, ValuesAreCutToTheElementWidth) {
    Memory m;
    // A DM element holds 16 bits, so 0x12345 loses its top digit and no error is raised.
    m.set(Device::DM, 0, 0x12345);
    EXPECT_EQ(m.get(Device::DM, 0), 0x2345u);
    m.set(Device::CR, 105, 7);
    EXPECT_EQ(m.get(Device::CR, 105), 1u);
    m.set(Device::T, 1, 5, Field::Contact);
    EXPECT_EQ(m.get(Device::T, 1, Field::Contact), 1u);
    m.set(Device::Z, 1, 0xFFFFFFFF);
    EXPECT_EQ(m.get(Device::Z, 1), 0xFFFFFFFFu);
}

TEST(Memory, RelayBitsAndWordsAreOneStore) {
    Memory m;
    m.set(Device::CR, 105, 1);
    m.set(Device::CR, 115, 1);
    // CR 105 is bit 5 of channel 1 (0x0020) and CR 115 is bit 15 (0x8000), together 0x8020.
    EXPECT_EQ(m.get(Device::CR, 1, Field::Word), 0x8020u);
    // Word 1 covers relays 0x10 to 0x1F. 0x0401 has bits 0 and 10 set, which are B 0x10 and B
    // 0x1A.
    m.set(Device::B, 1, 0x0401, Field::Word);
    EXPECT_EQ(m.get(Device::B, 0x10), 1u);
    EXPECT_EQ(m.get(Device::B, 0x1A), 1u);
    EXPECT_EQ(m.get(Device::B, 0x1B), 0u);
}

TEST(Memory, ComparatorCurrentValueFollowsItsCounter) {
    Memory m;
    m.set(Device::CTH, 0, 11);
    m.set(Device::CTH, 1, 22);
    // Two comparators share each counter: CTC n shows the value of CTH n / 2, rounded down.
    EXPECT_EQ(m.get(Device::CTC, 0), 11u);
    EXPECT_EQ(m.get(Device::CTC, 1), 11u);
    EXPECT_EQ(m.get(Device::CTC, 2), 22u);
    EXPECT_EQ(m.get(Device::CTC, 3), 22u);
    // The value is derived from the counter, so a write is refused even though the element can be
    // read.
    EXPECT_FALSE(m.poke(Device::CTC, 0, Field::Value, 5));
    EXPECT_THROW(m.set(Device::CTC, 0, 5), std::out_of_range);
    EXPECT_THROW(m.get(Device::DM, 70000), std::out_of_range);
}

TEST(MemoryFile, LoadsEveryForm) {
    const char* text = R"(# seed
DM00100 = 1234
DM00200 = 1 2 3        # consecutive
DM00300.D = 70000
DM00302 = -1
Z01.D = -5
Z02 = 7
AT3 = 99
CTH1 = 0x10
T0005 = 42
T0005.set = 100
T0005.contact = 1
C0001.set = 5 6
CTC2.set = 500
CTC2.contact = 1
CR0105 = 1
00107 = 1
R00108 = 1
MR00300.U = 7 8
LR00100.D = 65537
B002A = 1
W001A = 0x1234
VM9499 = 65535
)";
    Memory m;
    std::string error;
    ASSERT_TRUE(load_memory_text(text, m, &error)) << error;
    EXPECT_EQ(m.get(Device::DM, 100), 1234u);
    EXPECT_EQ(m.get(Device::DM, 200), 1u);
    EXPECT_EQ(m.get(Device::DM, 202), 3u);
    // 70000 is 0x11170: the low word 0x1170 (4464) goes to DM 300 and the high word 1 to DM 301.
    EXPECT_EQ(m.get(Device::DM, 300), 70000u & 0xFFFF);
    EXPECT_EQ(m.get(Device::DM, 301), 1u);
    EXPECT_EQ(m.get(Device::DM, 302), 65535u);
    EXPECT_EQ(m.get(Device::Z, 1), 0xFFFFFFFBu);
    EXPECT_EQ(m.get(Device::Z, 2), 7u);
    EXPECT_EQ(m.get(Device::AT, 3), 99u);
    EXPECT_EQ(m.get(Device::CTH, 1), 16u);
    EXPECT_EQ(m.get(Device::T, 5), 42u);
    EXPECT_EQ(m.get(Device::T, 5, Field::Set), 100u);
    EXPECT_EQ(m.get(Device::T, 5, Field::Contact), 1u);
    // Two values were given from C0001.set on, so the second lands in the set value of C 2.
    EXPECT_EQ(m.get(Device::C, 2, Field::Set), 6u);
    EXPECT_EQ(m.get(Device::CTC, 2, Field::Set), 500u);
    EXPECT_EQ(m.get(Device::CTC, 2, Field::Contact), 1u);
    EXPECT_EQ(m.get(Device::CR, 105), 1u);
    EXPECT_EQ(m.get(Device::R, 107), 1u);
    EXPECT_EQ(m.get(Device::R, 108), 1u);
    // MR00300.U starts at channel 3, so its second value fills channel 4.
    EXPECT_EQ(m.get(Device::MR, 4, Field::Word), 8u);
    // 65537 is 0x10001, which puts 1 into each of the two channels 1 and 2.
    EXPECT_EQ(m.get(Device::LR, 1, Field::Word), 1u);
    EXPECT_EQ(m.get(Device::LR, 2, Field::Word), 1u);
    EXPECT_EQ(m.get(Device::B, 0x2A), 1u);
    EXPECT_EQ(m.get(Device::W, 0x1A), 0x1234u);
    EXPECT_EQ(m.get(Device::VM, 9499), 65535u);
}

TEST(MemoryFile, ErrorsNameTheLineAndLeaveMemoryUnchanged) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"DM00001 = 1\nXX00001 = 1\n", "line 2: unknown device"},
        {"DM65535 = 1", "line 1: device number out of range"},
        {"DM65534 = 1 2", "line 1: the values run past the end of the device"},
        {"DM00001 = 65536", "line 1: bad value \"65536\""},
        {"DM00001 = -32769", "line 1: bad value \"-32769\""},
        {"T0001 = 4294967296", "line 1: bad value \"4294967296\""},
        {"CR0105 = 2", "line 1: bad value \"2\""},
        {"T0001.contact = 2", "line 1: bad value \"2\""},
        {"DM00001 = 0x", "line 1: bad value \"0x\""},
        {"DM00001 = 12a", "line 1: bad value \"12a\""},
        {"\n\nDM00001 1", "line 3: expected DEVICE = VALUE"},
        {"DM00001 =", "line 1: no value"},
        {"CTC0 = 1", "line 1: a CTC's current value is its CTH's: set the CTH"},
        {"DM00001.set = 1", "line 1: only T, C and CTC have a set value and a contact"},
        {"T0001.D = 1", "line 1: the device does not take this suffix"},
        {"DM0000X = 1", "line 1: malformed device text"},
    };
    for (const Case& c : cases) {
        Memory m;
        std::string error;
        EXPECT_FALSE(load_memory_text(c.text, m, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(m, Memory()) << c.text;
    }
}

TEST(MemoryFile, SaveThenLoadGivesTheSameMemory) {
    Memory m;
    m.set(Device::DM, 0, 1);
    for (uint32_t n = 100; n < 120; ++n) m.set(Device::DM, n, n);  // a run longer than a line
    m.set(Device::DM, 65534, 65535);
    m.set(Device::ZF, 131071, 2);
    m.set(Device::W, 0x3FFF, 3);
    m.set(Device::Z, 12, 0xFFFFFFFF);
    m.set(Device::AT, 7, 4);
    m.set(Device::CTH, 1, 5);
    // Only the set value and contact of a CTC can be stored; its current value comes back with CTH
    // 1.
    m.set(Device::CTC, 3, 6, Field::Set);
    m.set(Device::CTC, 1, 1, Field::Contact);
    m.set(Device::T, 3999, 7);
    m.set(Device::T, 0, 8, Field::Set);
    m.set(Device::C, 5, 1, Field::Contact);
    m.set(Device::CR, 7915, 1);
    m.set(Device::MR, 99900, 1);
    m.set(Device::R, 59915, 1);
    m.set(Device::LR, 0, 1);
    m.set(Device::B, 0x3FFF, 1);
    m.set(Device::TM, 511, 9);
    std::string text = save_memory_text(m);
    Memory loaded;
    std::string error;
    ASSERT_TRUE(load_memory_text(text, loaded, &error)) << error << "\n" << text;
    EXPECT_EQ(loaded, m) << text;

    // Here loaded still holds the first memory, so this also shows that loading adds to what is
    // there and does not clear it first.
    Memory empty;
    ASSERT_TRUE(load_memory_text(save_memory_text(empty), loaded, &error));
    EXPECT_EQ(loaded, m) << "an empty memory's text assigns nothing";
}

}  // namespace
}  // namespace kv::sim
