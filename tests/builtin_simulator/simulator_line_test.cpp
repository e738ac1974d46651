// The built-in simulator's line in real time: the bracket byte by byte, the
// speed change, the break, the flush and the read's short wait. Time limits
// are generous upper bounds (a loaded machine only makes things slower);
// the lower bounds are the line's own times, which no load can shorten.
#include <gtest/gtest.h>

#include "tests/builtin_simulator/simulator_client.h"

namespace kv::test {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

uint64_t elapsed_us(Clock::time_point since) {
    return static_cast<uint64_t>(duration_cast<microseconds>(Clock::now() - since).count());
}

TEST(SimulatorLine, ABracketByteByByteTakesTheLinesTime) {
    SimulatorClient port;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    // The CR is the third byte at 9600 (3125 us), 1000 us turnaround, the
    // reply's four bytes (4167 us).
    EXPECT_GE(elapsed_us(start), 8292u);
    EXPECT_EQ(port.exchange("CQ\r\n", 4), "CF\r\n");
    EXPECT_EQ(port.collect(milliseconds(20)), "") << "nothing more than the replies";
}

TEST(SimulatorLine, ReadTakesEveryByteThatHasArrivedUpToItsSize) {
    SimulatorClient port;
    ASSERT_TRUE(port.send("CR\r\n"));
    const Clock::time_point deadline = Clock::now() + milliseconds(2000);
    char bytes[16] = {};
    uint32_t received = 0;
    // Wait until the whole reply is there, then take it in one call.
    while (Clock::now() < deadline) {
        const Clock::time_point poll = Clock::now();
        while (Clock::now() - poll < milliseconds(15)) {
        }
        ASSERT_EQ(COMM_ReadData(port.handle(), bytes, sizeof bytes, &received), 0);
        if (received > 0) {
            break;
        }
    }
    EXPECT_EQ(std::string(bytes, received), "CC\r\n");
}

TEST(SimulatorLine, WriteReportsEveryByteWrittenAndAnEmptyReadReturnsAtOnce) {
    SimulatorClient port;
    uint32_t written = 99;
    EXPECT_EQ(COMM_WriteData(port.handle(), "CR\r\n", 4, &written, 0), 0);
    EXPECT_EQ(written, 4u);
    uint32_t received = 99;
    char byte = 0;
    EXPECT_EQ(COMM_ReadData(port.handle(), &byte, 0, &received), 0);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(port.receive(4), "CC\r\n");
}

// Polling a quiet line costs about 2 ms a call, as on a serial port: a
// receive loop neither spins nor sleeps past its time-out.
TEST(SimulatorLine, AReadOnAQuietLineWaitsBriefly) {
    SimulatorClient port;
    const Clock::time_point start = Clock::now();
    for (int poll = 0; poll < 50; ++poll) {
        char byte = 0;
        uint32_t received = 0;
        ASSERT_EQ(COMM_ReadData(port.handle(), &byte, 1, &received), 0);
        ASSERT_EQ(received, 0u);
    }
    const uint64_t took = elapsed_us(start);
    EXPECT_GE(took, 50u * 1900);
    EXPECT_LT(took, 50u * 40'000) << "each empty poll returns within a few milliseconds";
}

// "SP 2" is answered at 9600; from then on the controller hears only
// 38400, and the port follows after COMM_SetConfig.
TEST(SimulatorLine, TheSpeedChangeTo38400) {
    SimulatorClient port;
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(port.exchange("SP 2\r\n", 4), "OK\r\n");
    EXPECT_EQ(port.exchange("CQ\r\n", 4, milliseconds(100)), "") << "the controller no longer hears 9600";
    ASSERT_EQ(port.set_rate(38400), 0);
    EXPECT_EQ(port.exchange("CQ\r\n", 4), "CF\r\n");
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    CommConfig config{};
    ASSERT_EQ(COMM_GetConfig(port.handle(), &config), 0);
    EXPECT_EQ(config.baud_rate, 9600u) << "the configured rate, not the port's";
}

// Reply bytes sent at one rate do not reach a port listening at another.
TEST(SimulatorLine, ARateChangeDuringAReplyLosesItsBytes) {
    SimulatorClient port;
    ASSERT_TRUE(port.send("CR\r\n"));
    ASSERT_EQ(port.set_rate(19200), 0);
    EXPECT_EQ(port.collect(milliseconds(40)), "");
    ASSERT_EQ(port.set_rate(9600), 0);
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
}

// The break closes the bracket (a command outside it gets "E1") and brings
// the controller back to 9600; it holds the line about 250 ms.
TEST(SimulatorLine, ABreakResetsTheController) {
    SimulatorClient port;
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
    EXPECT_EQ(port.exchange("SP 2\r\n", 4), "OK\r\n");
    ASSERT_EQ(port.set_rate(38400), 0);
    EXPECT_EQ(port.exchange("RD DM00000\r\n", 7), "00000\r\n") << "the bracket is open at 38400";

    ASSERT_EQ(port.set_rate(600), 0);
    const Clock::time_point start = Clock::now();
    COMM_sendBREAK(port.handle());
    const uint64_t held = elapsed_us(start);
    EXPECT_GE(held, 249'000u);
    EXPECT_LT(held, 5'000'000u);

    ASSERT_EQ(port.set_rate(9600), 0);
    EXPECT_EQ(port.exchange("RD DM00000\r\n", 4), "E1\r\n");
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n");
}

// A break drops a reply still on its way, but not the bytes already there.
TEST(SimulatorLine, ABreakDropsTheReplyNotYetSent) {
    {
        // A long turnaround: the break surely comes before the reply.
        PelkorSimulatorSettings slow = defaults();
        slow.turnaround_us = 200'000;
        SimulatorClient port(slow);
        ASSERT_TRUE(port.send("CR\r\n"));
        COMM_sendBREAK(port.handle());  // holds the line past the reply's time
        EXPECT_EQ(port.collect(milliseconds(30)), "");
    }
    SimulatorClient port;
    ASSERT_TRUE(port.send("CR\r\n"));
    EXPECT_EQ(port.receive(1), "C");
    const Clock::time_point later = Clock::now() + milliseconds(10);
    while (Clock::now() < later) {
    }
    COMM_sendBREAK(port.handle());
    EXPECT_EQ(port.collect(milliseconds(30)), "C\r\n");
}

TEST(SimulatorLine, FlushZeroDropsTheReplyBytesThatHaveArrived) {
    SimulatorClient port;
    ASSERT_TRUE(port.send("CR\r\n"));
    const Clock::time_point arrived = Clock::now() + milliseconds(30);
    while (Clock::now() < arrived) {
    }
    EXPECT_EQ(COMM_Flush(port.handle(), 0), 0);
    EXPECT_EQ(port.collect(milliseconds(20)), "");
    EXPECT_EQ(port.exchange("CR\r\n", 4), "CC\r\n") << "the line still works";
}

TEST(SimulatorLine, FlushOneKeepsTheReplyAndOtherSelectorsAreRefused) {
    SimulatorClient port;
    ASSERT_TRUE(port.send("CR\r\n"));
    EXPECT_EQ(COMM_Flush(port.handle(), 1), 0);
    for (int32_t selector : {2, -1}) {
        EXPECT_NE(COMM_Flush(port.handle(), selector), 0) << selector;
    }
    EXPECT_EQ(port.receive(4), "CC\r\n");
}

TEST(SimulatorLine, TheConfiguredRecordIsEightBitsEvenParityOneStopBit) {
    for (uint32_t baud : {9600u, 19200u, 115200u}) {
        PelkorSimulatorSettings settings = defaults();
        settings.configured_baud = baud;
        SimulatorClient port(settings);
        CommConfig config;
        config.field4 = config.field5 = config.field6 = 0xEEEEEEEE;
        ASSERT_EQ(COMM_GetConfig(port.handle(), &config), 0);
        EXPECT_EQ(config.field0, 8u);
        EXPECT_EQ(config.field1, static_cast<uint32_t>('E'));
        EXPECT_EQ(config.baud_rate, baud);
        EXPECT_EQ(config.field3, 1u);
        EXPECT_EQ(config.field4, 0u);
        EXPECT_EQ(config.field5, 0u);
        EXPECT_EQ(config.field6, 0u);
        // A record the library's ports would refuse is refused here too.
        CommConfig bad = config;
        bad.field0 = 9;
        EXPECT_NE(COMM_SetConfig(port.handle(), &bad), 0);
        bad = config;
        bad.baud_rate = 230400;
        EXPECT_NE(COMM_SetConfig(port.handle(), &bad), 0);
    }
}

TEST(SimulatorLine, AClosedSimulatorHandleIsUnknown) {
    PelkorSimulatorSettings settings = defaults();
    uint32_t handle = 0;
    ASSERT_EQ(pelkor_open_simulator(&settings, &handle), PELKOR_OK);
    ASSERT_EQ(pelkor_close_port(handle), PELKOR_OK);
    CommConfig config{};
    EXPECT_NE(COMM_GetConfig(handle, &config), 0);
    uint32_t written = 0;
    EXPECT_NE(COMM_WriteData(handle, "CR\r\n", 4, &written, 500), 0);
    EXPECT_EQ(pelkor_simulator_load_memory(handle, "DM00100 = 1\n"), PELKOR_NO_HANDLE);
    EXPECT_EQ(pelkor_close_port(handle), PELKOR_NO_HANDLE);
}

}  // namespace
}  // namespace kv::test
