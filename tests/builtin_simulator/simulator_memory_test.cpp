// The built-in simulator's memory through the host-side functions: loading
// memory file text, reading it back over the line, saving it into the
// host's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/builtin_simulator/simulator_client.h"

namespace kv::test {
namespace {

const char* const Seed =
    "# seeded by the test\n"
    "DM00100 = 1234\n"
    "DM00200 = 1 2 3\n"
    "T0005.set = 100\n"
    "MR00300.U = 0x00FF\n";

// Asks for the length with no buffer, then fetches the text. Even an empty text needs a byte for
// its terminator, so size 0 must be answered PELKOR_TOO_SMALL.
std::string saved(uint32_t handle) {
    uint32_t length = 0;
    if (pelkor_simulator_save_memory(handle, nullptr, 0, &length) != PELKOR_TOO_SMALL) {
        ADD_FAILURE() << "asking for the length: " << pelkor_last_error();
        return {};
    }
    // The 'x' fill makes the terminator check below meaningful: a '\0' there can only have been
    // written by the call.
    std::vector<char> text(length + 1, 'x');
    uint32_t stored = 0;
    EXPECT_EQ(pelkor_simulator_save_memory(handle, text.data(), length + 1, &stored), PELKOR_OK);
    EXPECT_EQ(stored, length);
    EXPECT_EQ(text[length], '\0');
    return std::string(text.data(), length);
}

TEST(SimulatorMemory, LoadedValuesAreWhatTheControllerAnswers) {
    SimulatorClient port;
    ASSERT_EQ(pelkor_simulator_load_memory(port.handle(), Seed), PELKOR_OK) << pelkor_last_error();
    // Reads are answered only inside the bracket, so it is opened first.
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(port.exchange("RD DM00100\r\n", 7), "01234\r\n");
    // Three values of five digits, two spaces and the line end make 19 bytes.
    EXPECT_EQ(port.exchange("RDS DM00200 3\r\n", 19), "00001 00002 00003\r\n");
    EXPECT_EQ(port.exchange("RD T0005\r\n", 25), "0,0000000000,0000000100\r\n");
    // 0x00FF loaded as a word at MR00300 sets its low eight bits, MR00300 to MR00307, so MR00307
    // reads 1 and MR00308 reads 0.
    EXPECT_EQ(port.exchange("RD MR00307\r\n", 3), "1\r\n");
    EXPECT_EQ(port.exchange("RD MR00308\r\n", 3), "0\r\n");
}

TEST(SimulatorMemory, WhatTheControllerWroteIsSaved) {
    SimulatorClient port;
    ASSERT_EQ(pelkor_simulator_load_memory(port.handle(), "DM00100 = 7\n"), PELKOR_OK);
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(port.exchange("WR DM00101 00042\r\n", 4), "OK\r\n");
    const std::string text = saved(port.handle());
    // The loaded DM00100 and the written DM00101 are neighbours and are saved as one run, without
    // the leading zeros of "00042".
    EXPECT_NE(text.find("DM00100 = 7 42"), std::string::npos) << text;

    // The saved text gives the same memory in a fresh simulator.
    SimulatorClient copy;
    ASSERT_EQ(pelkor_simulator_load_memory(copy.handle(), text.c_str()), PELKOR_OK) << pelkor_last_error();
    EXPECT_EQ(saved(copy.handle()), text);
}

// All or nothing: a text with an error leaves the memory as it was and
// names its line.
TEST(SimulatorMemory, ATextWithAnErrorChangesNothing) {
    SimulatorClient port;
    ASSERT_EQ(pelkor_simulator_load_memory(port.handle(), Seed), PELKOR_OK);
    const std::string before = saved(port.handle());
    struct BadText {
        const char* text;
        const char* error;  // the start of the last error
    };
    // The first two texts begin with a valid line that would turn DM00100 from 1234 into 5, so a
    // loader that stored lines as it read them would fail the comparison with `before`. 65536 is
    // one more than a 16-bit word holds.
    const BadText cases[] = {
        {"DM00100 = 5\nDM00101 = 65536\n", "line 2:"},
        {"DM00100 = 5\nQQ00001 = 1\n", "line 2:"},
        {"DM00100 5\n", "line 1:"},
        {"CR0105 = 2\n", "line 1:"},
    };
    for (const BadText& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pelkor_simulator_load_memory(port.handle(), c.text), PELKOR_BAD_TEXT);
        // rfind with position 0 can match only at the start, so this checks that the error begins
        // with the line number.
        EXPECT_EQ(std::string(pelkor_last_error()).rfind(c.error, 0), 0u) << pelkor_last_error();
        EXPECT_EQ(saved(port.handle()), before);
    }
    EXPECT_EQ(pelkor_simulator_load_memory(port.handle(), nullptr), PELKOR_BAD_TEXT);
    // Unlike a null pointer, an empty text is valid input.
    EXPECT_EQ(pelkor_simulator_load_memory(port.handle(), ""), PELKOR_OK) << "an empty text sets nothing";
    EXPECT_EQ(saved(port.handle()), before);
}

// The text goes into the host's buffer whole or not at all; the length is
// reported either way.
TEST(SimulatorMemory, SavingIntoABufferTooSmallStoresAnEmptyText) {
    SimulatorClient port;
    ASSERT_EQ(pelkor_simulator_load_memory(port.handle(), "DM00100 = 1234\n"), PELKOR_OK);
    const std::string text = saved(port.handle());
    ASSERT_FALSE(text.empty());
    const uint32_t length = static_cast<uint32_t>(text.size());
    // The last size is the closest miss: the text itself would fit, but not its terminator.
    for (uint32_t size : {1u, length / 2, length}) {
        SCOPED_TRACE(size);
        // Eight bytes beyond the stated size act as a guard, so a write past the end shows up as a
        // changed 'x'.
        std::vector<char> buffer(size + 8, 'x');
        uint32_t reported = 0;
        EXPECT_EQ(pelkor_simulator_save_memory(port.handle(), buffer.data(), size, &reported),
                  PELKOR_TOO_SMALL);
        EXPECT_EQ(reported, length);
        EXPECT_EQ(buffer[0], '\0');
        // Starts at 1 because byte 0 holds the terminator of the empty text; a partly copied text
        // would be caught here.
        for (size_t i = 1; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 'x') << "byte " << i << " written";
        }
    }
    std::vector<char> exact(length + 1 + 8, 'x');
    uint32_t reported = 0;
    EXPECT_EQ(pelkor_simulator_save_memory(port.handle(), exact.data(), length + 1, &reported), PELKOR_OK);
    // Built from the pointer alone, the string ends at the first '\0', so equality also proves the
    // terminator is in place.
    EXPECT_EQ(std::string(exact.data()), text);
    for (size_t i = length + 1; i < exact.size(); ++i) {
        ASSERT_EQ(exact[i], 'x') << "byte " << i << " written";
    }
    // A null buffer is accepted only with size 0, as the question for the length; with any room
    // claimed it is refused.
    EXPECT_EQ(pelkor_simulator_save_memory(port.handle(), nullptr, 4, &reported), PELKOR_BAD_SETTINGS);
    EXPECT_EQ(pelkor_simulator_save_memory(port.handle(), exact.data(), length + 1, nullptr),
              PELKOR_BAD_SETTINGS);
}

// A fresh simulator's text names no element: loaded into a simulator whose
// memory is set, it changes nothing.
TEST(SimulatorMemory, AFreshSimulatorSavesNoElement) {
    SimulatorClient fresh;
    const std::string text = saved(fresh.handle());
    SimulatorClient port;
    ASSERT_EQ(pelkor_simulator_load_memory(port.handle(), "DM00100 = 5\n"), PELKOR_OK);
    const std::string before = saved(port.handle());
    // Loading into memory that is already set shows more than loading into a fresh simulator
    // would: a saved default such as a zero for DM00100 would overwrite the 5.
    ASSERT_EQ(pelkor_simulator_load_memory(port.handle(), text.c_str()), PELKOR_OK) << text;
    EXPECT_EQ(saved(port.handle()), before);
    EXPECT_EQ(text.find('='), std::string::npos) << text;
}

TEST(SimulatorMemory, UnknownHandlesAreRefused) {
    uint32_t length = 0;
    // No simulator is open here. 0 and 65 lie just outside the handle range of 1 to 64, while 63
    // lies inside it but belongs to no open port.
    for (uint32_t handle : {0u, 63u, 65u, 0xFFFFFFFFu}) {
        EXPECT_EQ(pelkor_simulator_load_memory(handle, "DM00100 = 1\n"), PELKOR_NO_HANDLE) << handle;
        EXPECT_EQ(pelkor_simulator_save_memory(handle, nullptr, 0, &length), PELKOR_NO_HANDLE) << handle;
    }
}

}  // namespace
}  // namespace kv::test
