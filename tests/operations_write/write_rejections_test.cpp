// Requests the write refuses: before any port traffic for the devices it
// does not write and the requests that resolve to nothing, after the link
// set-up for a data type it does not take.
#include "tests/operations_write/write_fixture.h"

namespace kv::test {
namespace {

struct Rejection {
    const char* name;
    uint16_t code;
    uint8_t data_type;
};

TEST_F(WriteTest, RefusesWithoutPortTrafficOrPause) {
    const Rejection rejections[] = {
        {"AT", 6, 2},
        {"CTC", 11, 2},
        {"first invalid code", 22, 2},
        {"last invalid code below the bits", 127, 2},
        {"CR bit", 128, 2},
        {"R bit", 131, 2},
        {"CTC contact", 132, 2},
        {"DM bit", 135, 2},
        {"FM bit", 137, 2},
        {"B bit", 138, 2},
        {"beyond the bits", 139, 2},
        {"largest code", 0xFFFF, 2},
        {"bit data type on DM", 0, 1},
        {"bit data type on T", 12, 1},
        {"data type 0", 0, 0},
        {"data type 6", 0, 6},
        {"data type 8", 0, 8},
        {"data type 255", 16, 255},
    };
    for (const Rejection& rejection : rejections) {
        SCOPED_TRACE(rejection.name);
        SetUp();
        set_request(rejection.code, 100, rejection.data_type, 1, words({1, 2}));
        request.post_delay_ms = 5;

        EXPECT_EQ(write(), 0);

        EXPECT_EQ(status.code, 71);
        EXPECT_EQ(status.tag, Tag);
        EXPECT_THAT(host.log(), ::testing::IsEmpty());
        EXPECT_THAT(traces, ::testing::IsEmpty());
        EXPECT_EQ(link_state.saved_baud_rate, 0u) << "the link is not touched";
        expect_data_untouched();
        status = StatusMarker;
        traces.clear();
    }
}

TEST_F(WriteTest, RefusesTheByteDataTypeAfterTheLinkSetUp) {
    const uint16_t codes[] = {0, 12, 16, 18};
    for (uint16_t code : codes) {
        SCOPED_TRACE(code);
        SetUp();
        set_request(code, 100, 5, 2, words({1, 2}));
        request.post_delay_ms = 5;

        EXPECT_EQ(write(), 0);

        EXPECT_EQ(status.code, 71);
        EXPECT_EQ(status.tag, Tag);
        expect_transcript(link_set_up_at_9600());
        EXPECT_THAT(traces, ::testing::IsEmpty());
        status = StatusMarker;

        // With the link up, nothing at all goes out.
        host.clear_log();
        EXPECT_EQ(write(), 0);
        EXPECT_EQ(status.code, 71);
        EXPECT_THAT(host.log(), ::testing::IsEmpty());
        status = StatusMarker;
    }
}

}  // namespace
}  // namespace kv::test
