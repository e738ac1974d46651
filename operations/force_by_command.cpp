#include <cstddef>

#include "devices/render_device_field.h"
#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/link_state.h"
#include "operations/force_paths.h"

namespace kv {
namespace {

constexpr int32_t ForceReplyLength = 4;  // "OK\r\n"
constexpr size_t DeviceTextStart = 3;    // behind the letters and the blank
constexpr size_t LineEndBytes = 2;

}  // namespace

int32_t force_by_command(RequestContext& context, const DeviceRow& row, const ResolvedAddress& start) {
    char* const command = link_state.send_buffer;
    const bool set = *static_cast<const uint8_t*>(context.request->data) != 0;
    command[0] = set ? 'S' : 'R';
    command[1] = set ? 'T' : 'S';
    command[2] = ' ';
    // The device text and its NUL stay clear of the LF's byte; the CR takes
    // the NUL's place.
    const int text_length =
        render_device_field(command + DeviceTextStart, SendBufferSize - DeviceTextStart - LineEndBytes + 1,
                            row.code, FieldColumn::Force, start.start_address, start.start_bit, 1);
    if (text_length < 0) {
        // Every bit number of a 24-bit address fits; a cut command is never sent.
        set_status(*context.request, *context.status, status_for(Operation::Force, RequestRejected));
        return 0;
    }
    const size_t end = DeviceTextStart + static_cast<size_t>(text_length);
    command[end] = '\r';
    command[end + 1] = '\n';

    link_state.expected_reply_length = ForceReplyLength;
    link_state.receiver_mode = ReceiverModeWrite;
    const ChunkResult result = run_transaction(context, static_cast<uint32_t>(end + LineEndBytes));
    return finish_request(context, result);
}

}  // namespace kv
