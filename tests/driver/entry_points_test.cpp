// The exports that are not data operations: the option scan, the version
// text and the close notice's flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <new>

#include "link/link_state.h"
#include "tests/driver/guarded_memory.h"
#include "vexon/kv1000.h"

namespace kv::test {
namespace {

void first_callback(PacketTrace*) {}
void second_callback(PacketTrace*) {}
void earlier_callback(PacketTrace*) {}

OptionEntry entry(const char* name, PacketTraceCallback value) {
    OptionEntry option{};
    std::strncpy(option.name, name, sizeof option.name);
    option.value = reinterpret_cast<void*>(value);
    return option;
}

class EntryPointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_link_state_for_tests();
        link_state.trace_callback = &earlier_callback;
        link_state.trace.preset_a = 0x99;
        link_state.trace.preset_b = 0x99;
    }
    static void expect_presets() {
        EXPECT_EQ(link_state.trace.preset_a, 0);
        EXPECT_EQ(link_state.trace.preset_b, 6);
    }
};

TEST_F(EntryPointsTest, NoEntriesKeepsTheCallbackAndSetsThePresets) {
    link_state.saved_baud_rate = 19200;
    link_state.link_set_up = 1;
    EXPECT_EQ(init_controller_driver(0, nullptr, 0), 0);
    EXPECT_EQ(link_state.trace_callback, &earlier_callback);
    expect_presets();
    // The link is no business of the option scan.
    EXPECT_EQ(link_state.saved_baud_rate, 19200u);
    EXPECT_EQ(link_state.link_set_up, 1);
}

TEST_F(EntryPointsTest, TheLastMatchingEntryWins) {
    const OptionEntry options[] = {entry("PKT_DBG_WRITE", &first_callback), entry("OTHER", &earlier_callback),
                                   entry("PKT_DBG_WRITE", &second_callback),
                                   entry("PKT_DBG", &first_callback)};
    EXPECT_EQ(init_controller_driver(0, options, 4), 1);
    EXPECT_EQ(link_state.trace_callback, &second_callback);
    expect_presets();
}

TEST_F(EntryPointsTest, AMatchingEntryWithoutValueSwitchesTheTraceOff) {
    const OptionEntry options[] = {entry("PKT_DBG_WRITE", nullptr)};
    EXPECT_EQ(init_controller_driver(0, options, 1), 1);
    EXPECT_EQ(link_state.trace_callback, nullptr);
}

TEST_F(EntryPointsTest, OnlyTheExactNameMatches) {
    struct Case {
        std::array<char, 16> name;
        int32_t result;
    };
    const Case cases[] = {
        {{"PKT_DBG_WRITE"}, 1},
        // Compared up to the NUL: what follows it is not part of the name.
        {{'P', 'K', 'T', '_', 'D', 'B', 'G', '_', 'W', 'R', 'I', 'T', 'E', '\0', 'X', 'Y'}, 1},
        {{"pkt_dbg_write"}, 0},
        {{"PKT_DBG_WRITe"}, 0},
        {{"PKT_DBG_WRIT"}, 0},
        {{"PKT_DBG_WRITEE"}, 0},
        {{"PKT_DBG_WRITE "}, 0},
        {{" PKT_DBG_WRITE"}, 0},
        {{""}, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.name.data(), 16));
        SetUp();
        OptionEntry option{};
        std::memcpy(option.name, row.name.data(), 16);
        option.value = reinterpret_cast<void*>(&first_callback);
        EXPECT_EQ(init_controller_driver(0, &option, 1), row.result);
        EXPECT_EQ(link_state.trace_callback, row.result == 1 ? &first_callback : &earlier_callback);
        expect_presets();
    }
}

// The name field is 16 bytes and need not end in a NUL. The last entry sits
// at the end of readable memory so that its value field lies in the guard
// page: reading past the name, or the value of an entry that does not
// match, crashes the test.
TEST_F(EntryPointsTest, ANameOfSixteenCharactersIsNotReadPast) {
    const GuardedMemory memory;
    auto* options = static_cast<OptionEntry*>(memory.tail(sizeof(OptionEntry) + sizeof(OptionEntry::name)));
    new (&options[0]) OptionEntry(entry("PKT_DBG_WRITE", &first_callback));
    for (const char* name : {"PKT_DBG_WRITEXYZ", "PKT_DBG_WRITE___", "XXXXXXXXXXXXXXXX"}) {
        SCOPED_TRACE(name);
        std::memcpy(options[1].name, name, sizeof options[1].name);
        link_state.trace_callback = &earlier_callback;
        EXPECT_EQ(init_controller_driver(0, &options[1], 1), 0);
        EXPECT_EQ(link_state.trace_callback, &earlier_callback);
        EXPECT_EQ(init_controller_driver(0, options, 2), 1);
        EXPECT_EQ(link_state.trace_callback, &first_callback);
    }
}

TEST_F(EntryPointsTest, VersionTextIsFifteenBytes) {
    std::array<char, 48> buffer;
    buffer.fill('~');
    get_DLL_version(buffer.data() + 8);
    EXPECT_EQ(std::string(buffer.data(), 8), std::string(8, '~'));
    EXPECT_EQ(std::string(buffer.data() + 8, 15), std::string("KEYENKV-VER2.7", 15));
    EXPECT_EQ(std::string(buffer.data() + 23, buffer.size() - 23), std::string(buffer.size() - 23, '~'));
}

TEST_F(EntryPointsTest, CloseNoticeSetsTheFlagForGood) {
    EXPECT_EQ(notify_communication_close(), 1);
    EXPECT_EQ(link_state.communication_closed.load(), 1);
    EXPECT_EQ(notify_communication_close(), 1);
    const OptionEntry options[] = {entry("PKT_DBG_WRITE", &first_callback)};
    EXPECT_EQ(init_controller_driver(0, options, 1), 1);
    EXPECT_EQ(link_state.communication_closed.load(), 1);
}

}  // namespace
}  // namespace kv::test
