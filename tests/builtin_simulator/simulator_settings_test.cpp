// The built-in simulator's settings: the defaults, what each field does on
// the line, and the settings that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "tests/builtin_simulator/simulator_client.h"

namespace kv::test {
namespace {

TEST(SimulatorSettings, Defaults) {
    PelkorSimulatorSettings settings;
    std::memset(&settings, 0xA5, sizeof settings);
    pelkor_default_simulator_settings(&settings);
    EXPECT_EQ(settings.configured_baud, 9600u);
    EXPECT_EQ(settings.fixed_rate, 0u);
    EXPECT_EQ(settings.turnaround_us, 1000u);
    EXPECT_EQ(settings.faults_per_million, 0u);
    EXPECT_EQ(settings.seed, 1u);
}

// configured_baud is the port's rate from the start: at 19200 the
// controller, at 9600 after power-up, hears nothing until the port goes
// down to 9600.
TEST(SimulatorSettings, ThePortStartsAtTheConfiguredRate) {
    PelkorSimulatorSettings settings = defaults();
    settings.configured_baud = 19200;
    SimulatorClient port(settings);
    EXPECT_EQ(port.exchange("CR\r\n", 4, milliseconds(60)), "");
    ASSERT_EQ(port.set_rate(9600), 0);
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
}

// A fixed rate: the controller hears only 38400, from the start and after
// a break, and "SP" is answered but changes nothing.
TEST(SimulatorSettings, AFixedRateHoldsThroughBreaksAndSp) {
    PelkorSimulatorSettings settings = defaults();
    settings.configured_baud = 38400;
    settings.fixed_rate = 38400;
    SimulatorClient port(settings);
    ASSERT_EQ(port.set_rate(9600), 0);
    EXPECT_EQ(port.exchange("CR\r\n", 4, milliseconds(60)), "");
    ASSERT_EQ(port.set_rate(38400), 0);
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(port.exchange("SP 0\r\n", 4), "OK\r\n");
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n") << "still 38400 after \"SP 0\"";
    COMM_sendBREAK(port.handle());
    EXPECT_EQ(port.exchange("RD DM00000\r\n", 4), "E1\r\n") << "38400 after the break, bracket closed";
}

// The turnaround delays every reply; no reply comes sooner.
TEST(SimulatorSettings, TheTurnaroundDelaysTheReply) {
    PelkorSimulatorSettings settings = defaults();
    settings.turnaround_us = 120'000;
    SimulatorClient port(settings);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port.exchange("CR\r\n", 4, milliseconds(100)), "");
    EXPECT_EQ(port.receive(4), "CC\r\n");
    EXPECT_GE(Clock::now() - start, milliseconds(120));
}

// Every reply faulted, from a seed: the same seed gives the same bytes for
// the same commands, another seed other bytes. The window per command is
// longer than a delayed reply takes (200 ms), so it holds every reply.
TEST(SimulatorSettings, FaultsFollowTheirRateAndSeed) {
    PelkorSimulatorSettings settings = defaults();
    settings.faults_per_million = 1'000'000;
    settings.seed = 7;
    SimulatorClient first(settings);
    SimulatorClient again(settings);
    settings.seed = 8;
    SimulatorClient other(settings);
    SimulatorClient* const ports[] = {&first, &again, &other};
    std::string seen[3];
    for (int command = 0; command < 3; ++command) {
        for (SimulatorClient* port : ports) {
            ASSERT_TRUE(port->send("CR\r\n"));
        }
        std::this_thread::sleep_until(Clock::now() + milliseconds(250));
        for (int i = 0; i < 3; ++i) {
            seen[i] += "|";
            char bytes[64];
            uint32_t received = 0;
            do {
                ASSERT_EQ(COMM_ReadData(ports[i]->handle(), bytes, sizeof bytes, &received), 0);
                seen[i].append(bytes, received);
            } while (received > 0);
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[0], seen[2]);
    EXPECT_NE(seen[0], "|CC\r\n|CC\r\n|CC\r\n");
}

struct Refused {
    const char* name;
    uint32_t configured_baud;
    uint32_t fixed_rate;
    uint32_t faults_per_million;
    int32_t result;
    const char* text;  // part of the last error
};

TEST(SimulatorSettings, OutOfRangeSettingsAreRefused) {
    const Refused cases[] = {
        {"configured rate 0", 0, 0, 0, PELKOR_BAD_RATE, "rate"},
        {"configured rate 230400", 230400, 0, 0, PELKOR_BAD_RATE, "rate"},
        {"fixed rate 1200", 9600, 1200, 0, PELKOR_BAD_RATE, "fixed rate"},
        {"fixed rate 14400", 9600, 14400, 0, PELKOR_BAD_RATE, "fixed rate"},
        {"more faults than replies", 9600, 0, 1'000'001, PELKOR_BAD_SETTINGS, "faults per million"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        PelkorSimulatorSettings settings = defaults();
        settings.configured_baud = c.configured_baud;
        settings.fixed_rate = c.fixed_rate;
        settings.faults_per_million = c.faults_per_million;
        uint32_t handle = 0xDEAD;
        EXPECT_EQ(pelkor_open_simulator(&settings, &handle), c.result);
        EXPECT_EQ(handle, 0xDEADu);
        EXPECT_NE(std::string(pelkor_last_error()).find(c.text), std::string::npos) << pelkor_last_error();
    }
    uint32_t handle = 0xDEAD;
    EXPECT_EQ(pelkor_open_simulator(nullptr, &handle), PELKOR_BAD_SETTINGS);
    EXPECT_EQ(handle, 0xDEADu);
    const PelkorSimulatorSettings settings = defaults();
    EXPECT_EQ(pelkor_open_simulator(&settings, nullptr), PELKOR_BAD_SETTINGS);
}

// The limits themselves are taken.
TEST(SimulatorSettings, TheLimitsAreTaken) {
    for (uint32_t fixed : {9600u, 19200u, 38400u, 57600u, 115200u}) {
        PelkorSimulatorSettings settings = defaults();
        settings.fixed_rate = fixed;
        settings.configured_baud = fixed;
        settings.faults_per_million = 1'000'000;
        uint32_t handle = 0;
        EXPECT_EQ(pelkor_open_simulator(&settings, &handle), PELKOR_OK)
            << fixed << ": " << pelkor_last_error();
        EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
    }
}

// Both host libraries hand out handles 1 to 64, as the host-side header
// promises; the 65th open is refused and a closed handle is free again.
TEST(SimulatorSettings, HandlesRunFromOneToSixtyFour) {
    const PelkorSimulatorSettings settings = defaults();
    std::set<uint32_t> handles;
    for (int i = 0; i < 64; ++i) {
        uint32_t handle = 0;
        ASSERT_EQ(pelkor_open_simulator(&settings, &handle), PELKOR_OK) << i << ": " << pelkor_last_error();
        EXPECT_GE(handle, 1u);
        EXPECT_LE(handle, 64u);
        handles.insert(handle);
    }
    EXPECT_EQ(handles.size(), 64u);
    uint32_t extra = 0xDEAD;
    EXPECT_EQ(pelkor_open_simulator(&settings, &extra), PELKOR_NO_HANDLE);
    EXPECT_EQ(extra, 0xDEADu);
    const uint32_t freed = *handles.begin();
    ASSERT_EQ(pelkor_close_port(freed), PELKOR_OK);
    ASSERT_EQ(pelkor_open_simulator(&settings, &extra), PELKOR_OK) << pelkor_last_error();
    EXPECT_EQ(extra, freed);
    for (uint32_t handle : handles) {
        EXPECT_EQ(pelkor_close_port(handle), PELKOR_OK);
    }
}

}  // namespace
}  // namespace kv::test
