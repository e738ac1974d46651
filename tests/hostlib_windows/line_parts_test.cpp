// The pieces of a serial port that need no port: the break's length, which
// errors mean the device has gone, the pacing of reopen attempts and the
// read buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hostlib/read_buffer.h"
#include "hostlib/windows/break_length.h"
#include "hostlib/windows/hang_up.h"

namespace {

TEST(BreakLength, TwoCharacterTimesAtTheCurrentRateUnlessSet) {
    struct Case {
        pelkor::LineSettings line;
        uint8_t break_ms;
        uint32_t hold_ms;
    };
    const Case cases[] = {
        {{600, 8, 'N', 1}, 0, 34},    // 20 bits at 600 baud: 33.3 ms, rounded up
        {{600, 8, 'E', 1}, 0, 37},    // 22 bits: 36.7 ms
        {{600, 7, 'E', 2}, 0, 37},    // 1 + 7 + 1 + 2 bits, twice
        {{9600, 8, 'E', 1}, 0, 3},    // 2.3 ms
        {{19200, 8, 'N', 1}, 0, 2},   // 1.04 ms: the 2 ms floor
        {{115200, 8, 'E', 1}, 0, 2},  // 0.19 ms: the 2 ms floor
        {{300, 8, 'O', 2}, 0, 80},    // 24 bits at 300 baud
        {{600, 8, 'E', 1}, 1, 1},     // set: taken as it is, even below the default
        {{115200, 8, 'E', 1}, 255, 255},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(pelkor::break_hold_ms(item.line, item.break_ms), item.hold_ms)
            << item.line.baud_rate << " baud " << int{item.line.data_bits} << item.line.parity
            << int{item.line.stop_bits} << ", break_ms " << int{item.break_ms};
    }
}

TEST(HangUp, RemovedDeviceErrorsAreHangUpsRefusedCallsAreNot) {
    for (const DWORD code :
         {ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_OPERATION_ABORTED,
          ERROR_GEN_FAILURE, ERROR_DEVICE_NOT_CONNECTED, ERROR_NOT_READY}) {
        EXPECT_TRUE(pelkor::is_hang_up_error(code)) << code;
    }
    for (const DWORD code :
         {DWORD{ERROR_SUCCESS}, DWORD{ERROR_INVALID_PARAMETER}, DWORD{ERROR_INVALID_HANDLE},
          DWORD{ERROR_TIMEOUT}, DWORD{ERROR_NOT_ENOUGH_MEMORY}}) {
        EXPECT_FALSE(pelkor::is_hang_up_error(code)) << code;
    }
}

TEST(HangUp, ReopenAttemptsAtMostEvery500MsAcrossTheTickCountersWrap) {
    pelkor::ReopenPacer pacer;
    const uint32_t start = 0xFFFFFF00u;  // 256 ms before the counter wraps
    EXPECT_TRUE(pacer.due(start));
    EXPECT_FALSE(pacer.due(start + 1));
    EXPECT_FALSE(pacer.due(start + 499));
    EXPECT_TRUE(pacer.due(start + 500));  // past the wrap
    EXPECT_FALSE(pacer.due(start + 999));
    EXPECT_TRUE(pacer.due(start + 1200));
    pacer.reset();
    EXPECT_TRUE(pacer.due(start + 1201));
}

TEST(ReadBuffer, HandsOutWhatOneReadBroughtInOrderAcrossCallsOfAnySize) {
    kv::hostlib::ReadBuffer buffer;
    EXPECT_TRUE(buffer.empty());
    const std::string arrived = "%01#RDD0010000105A3\r";
    std::memcpy(buffer.space(), arrived.data(), arrived.size());
    buffer.filled(static_cast<uint32_t>(arrived.size()));

    // Guard bytes around each caller's buffer: a take writes only what it returns.
    std::string out;
    for (const uint32_t size : {1u, 1u, 5u, 0u, 3u, 64u, 1u}) {
        char target[70];
        std::memset(target, '#', sizeof target);
        const uint32_t taken = buffer.take(target + 2, size);
        EXPECT_LE(taken, size);
        EXPECT_EQ(target[0], '#');
        EXPECT_EQ(target[1], '#');
        EXPECT_EQ(target[2 + taken], '#') << "after a take of " << taken;
        out.append(target + 2, taken);
    }
    EXPECT_EQ(out, arrived);
    EXPECT_TRUE(buffer.empty());
    char octet = '#';
    EXPECT_EQ(buffer.take(&octet, 1), 0u);
    EXPECT_EQ(octet, '#');
}

TEST(ReadBuffer, ClearDropsWhatIsLeftAndAnOversizedFillIsCapped) {
    kv::hostlib::ReadBuffer buffer;
    std::memset(buffer.space(), 'x', kv::hostlib::ReadBuffer::capacity);
    buffer.filled(10);
    char octet = 0;
    EXPECT_EQ(buffer.take(&octet, 1), 1u);
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.take(&octet, 1), 0u);
    buffer.filled(kv::hostlib::ReadBuffer::capacity + 50);
    EXPECT_EQ(buffer.size(), kv::hostlib::ReadBuffer::capacity);
}

}  // namespace
