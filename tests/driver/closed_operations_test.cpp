// Once communication is closed every data operation returns 1 at once: no
// host call, no status, no trace, no pause, whatever the request.
#include <gtest/gtest.h>

#include "hostlib/virtual/scripted_controller.h"
#include "hostlib/virtual/virtual_host.h"
#include "link/link_state.h"
#include "vexon/kv1000.h"
#include "vexon/kv1000_io_arg.h"

namespace kv::test {
namespace {

// Kept at namespace scope because the trace callback is a plain function pointer and can carry no
// context; each pass of the loop zeroes it.
int trace_calls = 0;
void count_trace(PacketTrace*) {
    ++trace_calls;
}

TEST(ClosedOperations, ReturnOneWithoutAnyHostCall) {
    using Operation = int32_t (*)(uint32_t, IoRequest*, StatusReply*);
    const std::pair<const char*, Operation> operations[] = {
        {"read", &read_command}, {"write", &write_command}, {"force", &force_command}};
    // The close flag outlives a call, so each operation starts from a reset link state and host;
    // otherwise the later passes would begin already closed.
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        reset_link_state_for_tests();
        VirtualHost& host = virtual_host();
        host.reset();
        ScriptedController controller;
        host.attach(&controller);
        link_state.trace_callback = &count_trace;
        trace_calls = 0;

        IoArg io_arg{};
        io_arg.tag = 0x3C;
        io_arg.device_code = 0;  // DM 100
        kv1000_set_io_arg_address(&io_arg, 100);
        uint8_t data[4] = {1, 0, 0, 0};
        IoRequest request{};
        request.io_arg = &io_arg;
        request.data_type = 2;
        request.count = 1;
        request.data = data;
        // A delay above zero, so that a pause after the request would be there to notice.
        request.post_delay_ms = 5;
        request.timeout_ms = 100;
        request.retry_limit = 1;
        // Two different non-zero bytes, so that clearing, setting or swapping the fields shows up
        // below.
        StatusReply status{0xA5, 0x5A};

        EXPECT_EQ(notify_communication_close(), 1);
        // The second call shows that the first left nothing behind that changes the answer.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(operation(7, &request, &status), 1);
        }
        EXPECT_TRUE(host.log().empty());
        // Even starting a time-out would need the clock, so zero reads means the operation
        // returned before any timing.
        EXPECT_EQ(host.clock_reads(), 0u);
        EXPECT_EQ(status.code, 0xA5);
        EXPECT_EQ(status.tag, 0x5A);
        EXPECT_EQ(trace_calls, 0);
        EXPECT_EQ(data[0], 1);
        EXPECT_EQ(link_state.saved_baud_rate, 0u);
        EXPECT_EQ(notify_communication_close(), 1);
    }
}

}  // namespace
}  // namespace kv::test
