// Copying the driver's trace record: the lengths in it are the driver's
// word, but kvhost never reads past the driver's own buffers.
#include "client/trace_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace kvclient {
namespace {

TEST(TraceEntry, LengthsBeyondTheDriversBuffersAreClamped) {
    // The driver's buffers, each followed by bytes that must never be read.
    struct {
        char sent[128];
        char sent_guard[64];
        char reply[1264];
        char reply_guard[64];
    } buffers;
    std::string sent(sizeof buffers.sent, 's');
    std::string reply(sizeof buffers.reply, 'r');
    sent.copy(buffers.sent, sent.size());
    reply.copy(buffers.reply, reply.size());
    std::string(sizeof buffers.sent_guard, '!').copy(buffers.sent_guard, sizeof buffers.sent_guard);
    std::string(sizeof buffers.reply_guard, '!').copy(buffers.reply_guard, sizeof buffers.reply_guard);

    struct Case {
        uint16_t sent_length;
        uint16_t reply_length;
        size_t sent_copied;
        size_t reply_copied;
    };
    const Case cases[] = {
        {4, 4, 4, 4},
        {128, 1264, 128, 1264},
        {129, 1265, 128, 1264},
        {0xFFFF, 0xFFFF, 128, 1264},
    };
    for (const Case& c : cases) {
        PacketTrace trace{};
        trace.sent_text = buffers.sent;
        trace.sent_length = c.sent_length;
        trace.reply_text = buffers.reply;
        trace.reply_length = c.reply_length;
        const TraceEntry entry = copy_trace(trace);
        EXPECT_EQ(entry.sent, sent.substr(0, c.sent_copied)) << c.sent_length;
        EXPECT_EQ(entry.reply, reply.substr(0, c.reply_copied)) << c.reply_length;
    }
}

}  // namespace
}  // namespace kvclient
