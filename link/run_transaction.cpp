#include <algorithm>

#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/link_state.h"
#include "link/receive_reply.h"
#include "link/result_class.h"
#include "link/transaction.h"
#include "vexon/kv1000.h"

namespace kv {
namespace {

constexpr uint32_t WriteTimeoutMs = 500;
constexpr int32_t FlushSelectorFirst = 1;
constexpr int32_t FlushSelectorSecond = 0;

struct StepText {
    const char* text;
    uint32_t length;
};

StepText text_of_step(uint32_t command_length) {
    switch (link_state.step) {
        case StepOpen:
            return {link_state.open_text, sizeof link_state.open_text};
        case StepCommand:
            // The speed command's "OK\r\n" is recognised without a length, so
            // expected_reply_length is left as the operation set it: the
            // read's command right after the speed change is checked against
            // its own reply length, not the speed command's.
            if (link_state.speed_change_pending == 1) {
                return {link_state.speed_text, sizeof link_state.speed_text};
            }
            return {link_state.send_buffer, std::min(command_length, SendBufferSize)};
        default:
            return {link_state.close_text, sizeof link_state.close_text};
    }
}

// The trace gets the send time and text before the write and the written
// count after it. A failed write leaves the line in an unknown state: both
// directions are flushed and the request fails without a trace call.
bool send_step_text(RequestContext& context, StepText step_text) {
    link_state.trace.sent_time = sc_getTimeStamp();
    link_state.trace.sent_text = step_text.text;
    const int32_t write_result =
        COMM_WriteData(context.port, step_text.text, step_text.length, &context.written, WriteTimeoutMs);
    link_state.trace.sent_length = static_cast<uint16_t>(context.written);
    if (write_result != 0) {
        COMM_Flush(context.port, FlushSelectorFirst);
        COMM_Flush(context.port, FlushSelectorSecond);
        return false;
    }
    return true;
}

void trace_reply(const RequestContext& context, uint8_t result) {
    PacketTrace& trace = link_state.trace;
    trace.port = context.port;
    trace.request = context.request;
    trace.operation = static_cast<uint8_t>(context.operation);
    trace.result = result;
    trace.reply_text = link_state.receive_buffer;
    trace.reply_length = context.reply_byte_count;
    trace.reply_time = sc_getTimeStamp();
    call_trace();
}

bool switch_to_configured_rate(const RequestContext& context) {
    link_state.port_config.baud_rate = link_state.saved_baud_rate;
    return COMM_SetConfig(context.port, &link_state.port_config) == 0;
}

// The receiver has checked the reply's frame; the operation checks its
// content. A complete reply to the command that the operation refuses is a
// damaged frame: it is neither stored nor waited on (nothing is left of it
// on the line), and it counts as a failed attempt of the command step.
uint8_t judge_reply(const RequestContext& context, uint8_t result, const ReplySink& sink) {
    const bool operations_reply =
        result == Complete && link_state.step == StepCommand && link_state.speed_change_pending != 1;
    if (operations_reply && sink.check != nullptr &&
        !sink.check(sink.context, link_state.receive_buffer, context.reply_byte_count)) {
        return BadFrame;
    }
    return result;
}

ChunkResult port_failed(const RequestContext& context) {
    set_status(*context.request, *context.status, status_for(context.operation, PortFailed));
    return {ChunkOutcome::PortFailed, 0};
}

}  // namespace

ChunkResult run_transaction(RequestContext& context, uint32_t command_length, ReplySink sink) {
    // A limit of 0 allows one attempt, as 1 does.
    const uint8_t retry_limit = std::max<uint8_t>(context.request->retry_limit, 1);
    link_state.step = StepOpen;
    uint8_t retry_count = 0;
    uint8_t cycle_count = 0;
    uint8_t error_reply = 0;
    for (;;) {
        if (!send_step_text(context, text_of_step(command_length))) {
            return port_failed(context);
        }
        const uint8_t result =
            judge_reply(context,
                        receive_reply(context.port, link_state.receive_buffer, &context.reply_byte_count,
                                      context.request->timeout_ms),
                        sink);
        trace_reply(context, result);

        switch (classify_result(result, link_state.step)) {
            case ResultClass::Accepted:
                retry_count = 0;
                if (link_state.step == StepOpen) {
                    link_state.step = StepCommand;
                } else if (link_state.step == StepCommand) {
                    link_state.step = StepClose;
                    error_reply = 0;
                    if (link_state.speed_change_pending == 1) {
                        // The controller accepted the speed command and now
                        // listens at the configured rate; the close goes there.
                        if (!switch_to_configured_rate(context)) {
                            return port_failed(context);
                        }
                    } else if (sink.accept != nullptr) {
                        sink.accept(sink.context, link_state.receive_buffer, context.reply_byte_count);
                    }
                } else if (error_reply != 0) {
                    ++cycle_count;
                    link_state.step = StepOpen;
                    if (cycle_count >= retry_limit) {
                        return {ChunkOutcome::Failed, error_reply};
                    }
                } else if (link_state.speed_change_pending == 1) {
                    // Speed change done: the operation's own cycle starts now.
                    link_state.speed_change_pending = 0;
                    link_state.step = StepOpen;
                    retry_count = 0;
                    cycle_count = 0;
                } else {
                    return {ChunkOutcome::Succeeded, 0};
                }
                break;

            case ResultClass::CommandRefused:
                error_reply = result;
                link_state.step = StepClose;
                retry_count = 0;
                break;

            case ResultClass::Retry:
                if (result == TimedOut && link_state.speed_change_pending == 1 &&
                    context.operation != Operation::Force) {
                    // No answer at 9600: the controller may already run at the
                    // configured rate, so go there without counting the attempt.
                    if (!switch_to_configured_rate(context)) {
                        return port_failed(context);
                    }
                    link_state.step = StepOpen;
                    link_state.speed_change_pending = 0;
                } else {
                    ++retry_count;
                    if (retry_count >= retry_limit) {
                        return {ChunkOutcome::Failed, result};
                    }
                }
                break;

            case ResultClass::FailAtOnce:
                return {ChunkOutcome::Failed, result};
        }
    }
}

}  // namespace kv
