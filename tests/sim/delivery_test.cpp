// Delivery modes: the texts that name them, and when the host's end of
// the line hands reply bytes over, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/line_rates.h"
#include "wire.h"

namespace kv::sim::testing {
namespace {

TEST(DeliveryText, NamesEveryModeWithItsDefaults) {
    struct Case {
        const char* text;
        DeliveryKind kind;
        uint32_t size, latency_ms;
        const char* canonical;
    };
    const Case cases[] = {
        {"byte", DeliveryKind::Byte, 1, 0, "byte"},
        {"fifo", DeliveryKind::Fifo, 14, 0, "fifo:14"},
        {"fifo:1", DeliveryKind::Fifo, 1, 0, "fifo:1"},
        {"fifo:008", DeliveryKind::Fifo, 8, 0, "fifo:8"},  // decimal, leading zeros and all
        {"usb", DeliveryKind::Usb, 62, 16, "usb:62:16"},
        {"usb:510", DeliveryKind::Usb, 510, 16, "usb:510:16"},
        {"usb:62:1", DeliveryKind::Usb, 62, 1, "usb:62:1"},
        {"usb:4096:255", DeliveryKind::Usb, 4096, 255, "usb:4096:255"},
    };
    for (const Case& c : cases) {
        Delivery d;
        std::string error;
        ASSERT_TRUE(parse_delivery(c.text, &d, &error)) << c.text << ": " << error;
        EXPECT_EQ(d.kind, c.kind) << c.text;
        EXPECT_EQ(d.size, c.size) << c.text;
        EXPECT_EQ(d.latency_ms, c.latency_ms) << c.text;
        EXPECT_EQ(delivery_text(d), c.canonical);
    }
}

TEST(DeliveryText, RefusesWhatItDoesNotNameInItsOwnWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty value (byte, fifo:N or usb:SIZE:MS)"},
        {"uart", "unknown mode \"uart\" (byte, fifo:N or usb:SIZE:MS)"},
        {"FIFO:14", "unknown mode \"FIFO:14\" (byte, fifo:N or usb:SIZE:MS)"},
        {"byte:1", "\"byte\" takes no sizes"},
        {"fifo:", "empty trigger level"},
        {"fifo:0", "trigger level 0 is out of range (1 to 4096)"},
        {"fifo:4097", "trigger level 4097 is out of range (1 to 4096)"},
        {"fifo:99999999999999999999", "trigger level 99999999999999999999 is out of range (1 to 4096)"},
        {"fifo:0x10", "trigger level \"0x10\" is not a decimal number"},
        {"fifo:+4", "trigger level \"+4\" is not a decimal number"},
        {"fifo: 4", "trigger level \" 4\" is not a decimal number"},
        {"fifo:14:1", "too many parts in \"fifo:14:1\""},
        {"usb::16", "empty packet size"},
        {"usb:62:", "empty latency"},
        {"usb:62:0", "latency 0 is out of range (1 to 255)"},
        {"usb:62:256", "latency 256 is out of range (1 to 255)"},
        {"usb:62:1e1", "latency \"1e1\" is not a decimal number"},
        {"usb:62:16:", "too many parts in \"usb:62:16:\""},
    };
    for (const auto& [text, message] : cases) {
        Delivery d;
        d.kind = DeliveryKind::Usb;
        std::string error;
        EXPECT_FALSE(parse_delivery(text, &d, &error)) << text;
        EXPECT_EQ(error, message) << text;
        EXPECT_EQ(d.kind, DeliveryKind::Usb) << text << ": a refused text changed the delivery";
    }
}

// The times at which the host's end hands the queued reply bytes over,
// with how many each time: what a host that takes everything as soon as
// it is there would see.
std::vector<std::pair<uint64_t, size_t>> hand_overs(Wire& wire) {
    std::vector<std::pair<uint64_t, size_t>> seen;
    while (wire.sim.next_due_us() != Simulator::Never) {
        const uint64_t at = wire.sim.next_due_us();
        uint8_t early;
        EXPECT_FALSE(wire.sim.next_byte(wire.baud, at - 1, &early)) << "a byte before its time, at " << at;
        uint8_t buffer[2048];
        seen.emplace_back(at, wire.sim.take_bytes(wire.baud, at, buffer, sizeof buffer));
        wire.now = at;
    }
    return seen;
}

// A wire at `baud` (through the speed command when faster than 9600) with
// the given delivery, its bracket open.
Wire wire_at(uint32_t baud, const char* delivery) {
    Settings settings;
    std::string error;
    EXPECT_TRUE(parse_delivery(delivery, &settings.delivery, &error)) << error;
    Wire wire(settings);
    EXPECT_EQ(wire.command("CR"), "CC\r\n");
    if (baud != 9600) {
        EXPECT_EQ(wire.command(baud == 115200 ? "SP 4" : "SP 2"), "OK\r\n");
        wire.baud = baud;
        EXPECT_EQ(wire.command("CQ"), "CF\r\n");
        EXPECT_EQ(wire.command("CR"), "CC\r\n");
    }
    wire.now += 10'000;
    return wire;
}

// The reply to `command` starts here: its CR's arrival and the turnaround.
uint64_t reply_start(const Wire& wire, const std::string& command) {
    return wire.now + line_time_us(wire.baud, command.size() - 1) + 1000;
}

using Schedule = std::vector<std::pair<uint64_t, size_t>>;

TEST(HandOver, ByteModeHandsEachByteOverAsItArrives) {
    Wire wire = wire_at(9600, "byte");
    const std::string command = "RDS DM00100 5\r\n";  // 31 reply bytes
    const uint64_t start = reply_start(wire, command);
    wire.send_only(command);
    Schedule expected;
    for (size_t k = 1; k <= 31; ++k) expected.emplace_back(start + line_time_us(9600, k), 1);
    EXPECT_EQ(hand_overs(wire), expected);
}

TEST(HandOver, FifoHandsOverAtItsTriggerLevelAndAfterFourIdleCharacters) {
    Wire wire = wire_at(9600, "fifo:14");
    const std::string command = "RDS DM00100 5\r\n";
    const uint64_t start = reply_start(wire, command);
    wire.send_only(command);
    const Schedule expected = {
        {start + line_time_us(9600, 14), 14},
        {start + line_time_us(9600, 28), 14},
        {start + line_time_us(9600, 31) + line_time_us(9600, 4), 3},
    };
    EXPECT_EQ(hand_overs(wire), expected);
}

TEST(HandOver, UsbSendsFullPacketsAndTheRestWhenItsLatencyTimerRunsOut) {
    Wire wire = wire_at(115200, "usb:62:16");
    const std::string command = "RDS DM00100 48\r\n";  // 289 reply bytes
    const uint64_t start = reply_start(wire, command);
    wire.send_only(command);
    const Schedule expected = {
        {start + line_time_us(115200, 62), 62},           {start + line_time_us(115200, 124), 62},
        {start + line_time_us(115200, 186), 62},          {start + line_time_us(115200, 248), 62},
        {start + line_time_us(115200, 249) + 16'000, 41},
    };
    EXPECT_EQ(hand_overs(wire), expected);
}

// At 115200 a byte takes 86.8 us: 12 bytes arrive within a 1 ms timer
// from a packet's first, the 13th just after it.
TEST(HandOver, UsbWithLowLatencySendsAPacketEveryMillisecond) {
    Wire wire = wire_at(115200, "usb:62:1");
    const std::string command = "RDS DM00100 48\r\n";
    const uint64_t start = reply_start(wire, command);
    wire.send_only(command);
    Schedule expected;
    for (size_t first = 1; first <= 289; first += 12)
        expected.emplace_back(start + line_time_us(115200, first) + 1000,
                              std::min<size_t>(12, 289 - first + 1));
    EXPECT_EQ(hand_overs(wire), expected);
}

// Replies back to back fill one FIFO; a reply that comes after the line
// has been idle for 4 characters starts a hand-over of its own.
TEST(HandOver, BytesOfConsecutiveRepliesShareAGroupOnlyWhileTheLineIsBusy) {
    Settings settings;
    settings.turnaround_us = 0;
    settings.delivery = {DeliveryKind::Fifo, 14, 0};
    Wire wire(settings);
    const uint64_t t0 = wire.now;
    wire.send_only("CR\r\nCQ\r\n");  // "CC\r\n" starts at the first CR, "CF\r\n" right after it
    const uint64_t first_reply = t0 + line_time_us(9600, 3);
    EXPECT_EQ(hand_overs(wire), (Schedule{{first_reply + line_time_us(9600, 8) + line_time_us(9600, 4), 8}}));

    const uint64_t t1 = wire.now;
    wire.send_only("CR\r\n");
    EXPECT_EQ(hand_overs(wire),
              (Schedule{{t1 + line_time_us(9600, 3) + line_time_us(9600, 4) + line_time_us(9600, 4), 4}}));
}

// A break cuts the bytes still on their way; what had arrived is handed
// over as the line going idle after it.
TEST(HandOver, BreakCutsAGroupShortAndItIsHandedOverAfterItsLastByte) {
    Wire wire = wire_at(9600, "fifo:14");
    const std::string command = "RDS DM00100 5\r\n";
    const uint64_t start = reply_start(wire, command);
    wire.send_only(command);
    wire.sim.on_break(start + line_time_us(9600, 20));  // bytes 15 to 20 are in the FIFO
    EXPECT_EQ(hand_overs(wire), (Schedule{{start + line_time_us(9600, 14), 14},
                                          {start + line_time_us(9600, 20) + line_time_us(9600, 4), 6}}));

    Wire usb = wire_at(9600, "usb:62:16");
    const uint64_t usb_start = reply_start(usb, command);
    usb.send_only(command);
    usb.sim.on_break(usb_start + line_time_us(9600, 5));
    EXPECT_EQ(hand_overs(usb), (Schedule{{usb_start + line_time_us(9600, 1) + 16'000, 5}}));
}

// The modes change only when bytes are handed over: the bytes, and their
// loss at a rate the host does not listen at, stay as they were.
TEST(HandOver, EveryModeCarriesTheSameBytesAndLosesThoseAtAnotherRate) {
    for (const char* mode : {"byte", "fifo:4", "usb:62:16", "usb:8:1"}) {
        SCOPED_TRACE(mode);
        Wire wire = wire_at(9600, mode);
        wire.sim.memory().set(Device::DM, 100, 1234);
        EXPECT_EQ(wire.command("CR"), "CC\r\n");
        EXPECT_EQ(wire.command("RDS DM00100 3"), "01234 00000 00000\r\n");
        wire.send_only("CQ\r\n");
        wire.baud = 19200;
        EXPECT_EQ(wire.drain(), "");
        EXPECT_EQ(wire.sim.stats().lost_output_bytes, 4u);
    }
}

}  // namespace
}  // namespace kv::sim::testing
