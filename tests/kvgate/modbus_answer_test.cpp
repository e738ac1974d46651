/*
 * Drives the Modbus answerer with hand-built request PDUs and compares its replies byte for byte,
 * with no socket or serial line involved. Reads are answered from a value store that the tests
 * fill directly and from a set of counters, while writes go through a callback that records them
 * and plays the line's part. Time is a number passed in with each request, so a test ages values
 * by adding to it instead of sleeping. Requests that must be refused are checked both for their
 * exception code and for leaving the callback untouched.
 */
#include "modbus_answer.h"

#include <gtest/gtest.h>

#include "tag_fixture.h"

namespace kvgate {
namespace {

using Bytes = std::vector<uint8_t>;

// Holding 0: DM100 (rw), 1-2: DM101 as 32-bit (rw), 3: DM103 (read-only);
// coils 0-3: MR1000 (rw), 4: MR1004 (read-only).
const char* const tags = R"(
[modbus]
unit_id = 3
figures_base = 100
[[tag]]
name = "level"
address = "DM100"
register = 0
writable = true
poll_ms = 100
[[tag]]
name = "total"
address = "DM101"
format = "32-bit"
register = 1
writable = true
poll_ms = 100
[[tag]]
name = "state"
address = "DM103"
register = 3
poll_ms = 100
[[tag]]
name = "pumps"
address = "MR1000"
format = "bit"
count = 4
register = 0
writable = true
poll_ms = 100
[[tag]]
name = "alarm"
address = "MR1004"
format = "bit"
register = 4
poll_ms = 100
)";

class ModbusAnswerTest : public ::testing::Test {
  protected:
    // Tag indices follow the order in the tag text: 0 level, 1 total, 2 state, 3 pumps, 4 alarm.
    // The store calls below and the recorded writes both use these numbers.
    ModbusAnswerTest()
        : fixture_(tags),
          store_(fixture_.map, fixture_.intervals()),
          answerer_(fixture_.config.modbus, fixture_.map, fixture_.config.tags, store_, figures_,
                    [this](WriteRequest request) -> std::optional<WriteOutcome> {
                        // An empty result means the request was not taken, so nothing is recorded.
                        // This test comes before line_fails_, so a full queue wins when both flags
                        // are set.
                        if (queue_full_) return std::nullopt;
                        writes_.push_back(request);
                        return WriteOutcome{!line_fails_, line_fails_ ? "timed out" : ""};
                    }) {
        store_.store(0, {1234}, now_);
        // A 32-bit value is held low word first: 0x12345678 is stored as 0x5678, 0x1234.
        store_.store(1, {0x5678, 0x1234}, now_);
        store_.store(2, {7}, now_);
        store_.store(3, {1, 0, 1, 1}, now_);
        store_.store(4, {1}, now_);
    }

    Bytes ask(const Bytes& pdu, uint8_t unit = 3) {
        const std::optional<Bytes> reply = answerer_.answer(unit, pdu.data(), pdu.size(), now_);
        // No reply at all becomes the single byte 0xEE, so a comparison fails cleanly instead of
        // reading an empty optional.
        return reply ? *reply : Bytes{0xEE};
    }

    // Members are built in the order declared. store_ takes fixture_'s map, and answerer_ takes
    // the others and a callback that uses writes_ and the flags, so it stays last.
    TagFixture fixture_;
    ValueStore store_;
    GatewayFigures figures_;
    std::vector<WriteRequest> writes_;
    bool line_fails_ = false;
    bool queue_full_ = false;
    uint64_t now_ = 10000;
    ModbusAnswerer answerer_;
};

TEST_F(ModbusAnswerTest, ReadsAnswerFromTheLatestValues) {
    EXPECT_EQ(ask({0x03, 0, 0, 0, 4}), (Bytes{0x03, 8, 0x04, 0xD2, 0x56, 0x78, 0x12, 0x34, 0, 7}));
    // Coils are packed from the lowest bit up: pumps 1, 0, 1, 1 and then alarm 1 give 0b11101. The
    // next read starts at coil 2, which lands in bit 0.
    EXPECT_EQ(ask({0x01, 0, 0, 0, 5}), (Bytes{0x01, 1, 0b11101}));
    EXPECT_EQ(ask({0x01, 0, 2, 0, 3}), (Bytes{0x01, 1, 0b111}));
    figures_.requests_done.store(0x00012345);
    figures_.last_status.store(67);
    EXPECT_EQ(ask({0x04, 0, 100, 0, 5}), (Bytes{0x04, 10, 0x23, 0x45, 0x00, 0x01, 0, 0, 0, 0, 0, 67}));
    EXPECT_EQ(ask({0x04, 0, 106, 0, 1}), (Bytes{0x04, 2, 0, 0}));  // no stale tag

    // Every figure in its place, 32-bit ones low word first.
    figures_.requests_failed.store(0x00020003);
    figures_.line_round_ms.store(140);
    figures_.overruns.store(0x00040005);
    figures_.writes_done.store(0x00060007);
    figures_.writes_failed.store(0x00080009);
    figures_.modbus_clients.store(16);
    figures_.mqtt_connected.store(1);
    figures_.round_ms.store(1010);
    figures_.writes_partial.store(0x000A000B);
    // Marking one tag failed makes the stale count at register 106 read 1 in the block below.
    store_.failed(4);
    EXPECT_EQ(ask({0x04, 0, 100, 0, 18}),
              (Bytes{0x04, 36, 0x23, 0x45, 0, 0x01, 0, 3, 0, 2, 0,  67, 0, 140, 0,    1, 0,  5, 0,
                     4,    0,  7,    0,    6, 0,    9, 0, 8, 0, 16, 0,  1, 3,   0xF2, 0, 11, 0, 10}));
}

TEST_F(ModbusAnswerTest, ExceptionCodesForEveryRefusal) {
    struct Case {
        const char* what;
        Bytes pdu;
        uint8_t unit;
        Bytes reply;
    };
    // A refusal is the function code plus 0x80, then the exception code: 0x10 comes back as 0x90.
    // The figures occupy 100 to 117, so nine registers from 110 run one past the end.
    const Case cases[] = {
        {"register with no tag", {0x03, 0, 3, 0, 2}, 3, {0x83, 0x02}},
        {"coil with no tag", {0x01, 0, 4, 0, 2}, 3, {0x81, 0x02}},
        {"read of 0 registers", {0x03, 0, 0, 0, 0}, 3, {0x83, 0x03}},
        {"read of 126 registers", {0x03, 0, 0, 0, 126}, 3, {0x83, 0x03}},
        {"read of 2001 coils", {0x01, 0, 0, 0x07, 0xD1}, 3, {0x81, 0x03}},
        {"read past 65535", {0x03, 0xFF, 0xFF, 0, 2}, 3, {0x83, 0x02}},
        {"short read request", {0x03, 0, 0, 0}, 3, {0x83, 0x03}},
        {"figures past their end", {0x04, 0, 110, 0, 9}, 3, {0x84, 0x02}},
        {"figures before their base", {0x04, 0, 99, 0, 1}, 3, {0x84, 0x02}},
        {"discrete inputs are not served", {0x02, 0, 0, 0, 1}, 3, {0x82, 0x01}},
        {"another unit id", {0x03, 0, 0, 0, 1}, 4, {0x83, 0x0A}},
        {"write to a read-only tag", {0x06, 0, 3, 0, 1}, 3, {0x86, 0x02}},
        {"write to no tag", {0x06, 0, 9, 0, 1}, 3, {0x86, 0x02}},
        {"coil write to a read-only bit", {0x05, 0, 4, 0xFF, 0}, 3, {0x85, 0x02}},
        {"coil value neither on nor off", {0x05, 0, 0, 0x12, 0x34}, 3, {0x85, 0x03}},
        {"half of a 32-bit value", {0x06, 0, 1, 0, 1}, 3, {0x86, 0x03}},
        {"the other half", {0x10, 0, 2, 0, 1, 2, 0, 1}, 3, {0x90, 0x03}},
        {"multiple write running into a read-only tag",
         {0x10, 0, 0, 0, 4, 8, 0, 1, 0, 2, 0, 3, 0, 4},
         3,
         {0x90, 0x02}},
        {"byte count disagrees with the count", {0x10, 0, 0, 0, 1, 4, 0, 1, 0, 2}, 3, {0x90, 0x03}},
        {"more data than the byte count", {0x10, 0, 0, 0, 1, 2, 0, 1, 0}, 3, {0x90, 0x03}},
        {"124 registers", {0x10, 0, 0, 0, 124, 248}, 3, {0x90, 0x03}},
        {"coils: byte count too small", {0x0F, 0, 0, 0, 9, 1, 0xFF}, 3, {0x8F, 0x03}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.pdu, c.unit), c.reply) << c.what;
    }
    // The callback would have accepted these writes. The multiple write that starts on writable
    // registers must therefore be refused whole, before its first tag is sent.
    EXPECT_TRUE(writes_.empty()) << "a refused request reached the line";
}

TEST_F(ModbusAnswerTest, AStaleTagFailsTheWholeRead) {
    store_.failed(2);
    EXPECT_EQ(ask({0x03, 0, 0, 0, 4}), (Bytes{0x83, 0x0B}));
    // The failed tag sits at register 3, so a read that stops at register 2 still succeeds.
    EXPECT_EQ(ask({0x03, 0, 0, 0, 3}), (Bytes{0x03, 6, 0x04, 0xD2, 0x56, 0x78, 0x12, 0x34}));
    EXPECT_EQ(ask({0x04, 0, 106, 0, 1}), (Bytes{0x04, 2, 0, 1}));
    // Age: three intervals (100 ms) after the last good read.
    now_ += 300;
    // Values were stored at 10000, so 10300 is the last moment they count as fresh and 10301 is
    // stale.
    EXPECT_EQ(ask({0x03, 0, 0, 0, 1}), (Bytes{0x03, 2, 0x04, 0xD2}));
    now_ += 1;
    EXPECT_EQ(ask({0x03, 0, 0, 0, 1}), (Bytes{0x83, 0x0B}));
    EXPECT_EQ(ask({0x01, 0, 0, 0, 1}), (Bytes{0x81, 0x0B}));
}

TEST_F(ModbusAnswerTest, WritesGoToTheLineAsWholeValuesPerTag) {
    EXPECT_EQ(ask({0x06, 0, 0, 0x01, 0x02}), (Bytes{0x06, 0, 0, 0x01, 0x02}));
    // One request spanning two tags becomes two line writes, 9 for tag 0 and both words for tag 1,
    // which is why four requests leave five records.
    EXPECT_EQ(ask({0x10, 0, 0, 0, 3, 6, 0, 9, 0xAB, 0xCD, 0x00, 0x01}), (Bytes{0x10, 0, 0, 0, 3}));
    EXPECT_EQ(ask({0x05, 0, 2, 0xFF, 0x00}), (Bytes{0x05, 0, 2, 0xFF, 0x00}));
    EXPECT_EQ(ask({0x0F, 0, 1, 0, 3, 1, 0b101}), (Bytes{0x0F, 0, 1, 0, 3}));
    ASSERT_EQ(writes_.size(), 5u);
    EXPECT_EQ(writes_[0].tag, 0u);
    EXPECT_EQ(writes_[0].registers, std::vector<uint16_t>{0x0102});
    EXPECT_EQ(writes_[1].tag, 0u);
    EXPECT_EQ(writes_[1].registers, std::vector<uint16_t>{9});
    EXPECT_EQ(writes_[2].tag, 1u);
    EXPECT_EQ(writes_[2].offset, 0u);
    EXPECT_EQ(writes_[2].registers, (std::vector<uint16_t>{0xABCD, 0x0001}));
    EXPECT_EQ(writes_[3].tag, 3u);
    // The offset counts from the tag's own start, so coil 2 is offset 2 of pumps.
    EXPECT_EQ(writes_[3].offset, 2u);
    EXPECT_EQ(writes_[3].registers, std::vector<uint16_t>{1});
    EXPECT_EQ(writes_[4].offset, 1u);
    EXPECT_EQ(writes_[4].registers, (std::vector<uint16_t>{1, 0, 1}));

    line_fails_ = true;
    EXPECT_EQ(ask({0x06, 0, 0, 0, 1}), (Bytes{0x86, 0x04}));
    // line_fails_ is still set, yet the reply changes from 0x04 to 0x06 because the write never
    // gets as far as the line.
    queue_full_ = true;
    EXPECT_EQ(ask({0x06, 0, 0, 0, 1}), (Bytes{0x86, 0x06}));
}

TEST(KvgateModbusAnswer, AnotherUnitIdCanBeIgnored) {
    TagFixture fixture("[modbus]\nunit_id = 1\nother_unit_id = \"ignore\"\n" + tag_text("a", "DM0", 0, 100));
    ValueStore store(fixture.map, fixture.intervals());
    GatewayFigures figures;
    ModbusAnswerer answerer(fixture.config.modbus, fixture.map, fixture.config.tags, store, figures,
                            [](WriteRequest) { return std::optional<WriteOutcome>(); });
    store.store(0, {5}, 0);
    const Bytes pdu{0x03, 0, 0, 0, 1};
    // Ignoring means no reply whatever, unlike the 0x0A exception that the fixture's configuration
    // gives for a foreign unit id.
    EXPECT_FALSE(answerer.answer(2, pdu.data(), pdu.size(), 0));
    EXPECT_EQ(answerer.answer(1, pdu.data(), pdu.size(), 0), (Bytes{0x03, 2, 0, 5}));
}

}  // namespace
}  // namespace kvgate
