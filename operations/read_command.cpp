// The read request: a range of any device into the caller's buffer, one
// open/command/close bracket per command of at most the device's limit.
#include <algorithm>

#include "devices/device_table.h"
#include "devices/render_device_field.h"
#include "devices/resolve_address.h"
#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/link_state.h"
#include "link/receive_reply.h"
#include "link/transaction.h"
#include "operations/read_advance.h"
#include "operations/read_item_count.h"
#include "operations/read_reply_decoder.h"
#include "vexon/kv1000.h"

namespace kv {
namespace {

constexpr char CommandLetters[] = {'R', 'D'};
constexpr uint32_t LineEndLength = 2;
// The field goes behind the letters and leaves room for the line end; its
// NUL may stand where the CR goes.
constexpr uint32_t FieldRoom = SendBufferSize - sizeof CommandLetters - LineEndLength + 1;

// Every command's reply, at the device's limit, must fit the receiver's bound.
constexpr bool replies_fit_receiver() {
    for (const DeviceRow& row : device_table) {
        if (read_reply_length(row, row.read_limit) > ReplyByteLimit) {
            return false;
        }
    }
    return true;
}
static_assert(replies_fit_receiver(), "a read command's reply fits the receiver's bound");

int32_t reject(IoRequest& request, StatusReply& status) {
    set_status(request, status, status_for(Operation::Read, RequestRejected));
    return 0;
}

// "RD", the read field, CR LF; the command's length, or 0 when the field
// does not render (it always does for a device the read accepts).
uint32_t format_read_command(uint16_t code, ReadStart start, uint32_t items) {
    char* buffer = link_state.send_buffer;
    std::copy(CommandLetters, CommandLetters + sizeof CommandLetters, buffer);
    const int field = render_device_field(buffer + sizeof CommandLetters, FieldRoom, code, FieldColumn::Read,
                                          start.address, start.bit, items);
    if (field < 0) {
        return 0;
    }
    const uint32_t end = sizeof CommandLetters + static_cast<uint32_t>(field);
    buffer[end] = '\r';
    buffer[end + 1] = '\n';
    return end + LineEndLength;
}

}  // namespace
}  // namespace kv

extern "C" int32_t read_command(uint32_t port, IoRequest* request, StatusReply* status) {
    using namespace kv;
    if (communication_is_closed()) {
        return 1;
    }
    const ResolvedAddress resolved = resolve_address(*request);
    if (!resolved.valid) {
        return reject(*request, *status);
    }
    RequestContext context{port, request, status, Operation::Read};
    if (!set_up_link(context)) {
        return 0;
    }
    const uint16_t code = request->io_arg->device_code;
    const DeviceRow& row = *find_device(code);
    const ReadItems total = read_item_count(row, request->data_type, request->count);
    if (!total.accepted) {
        return reject(*request, *status);
    }

    link_state.receiver_mode = ReceiverModeRead;
    ReadDecoding decoding = start_read_decoding(row, *request, resolved.start_bit);
    const ReplySink sink{decode_read_reply, &decoding, check_read_reply};
    ReadStart start{resolved.start_address, resolved.start_bit};
    uint32_t remaining = total.items;
    ChunkResult last{ChunkOutcome::Succeeded, 0};
    // At least one command, even for no items.
    do {
        const uint32_t items = std::min<uint32_t>(remaining, row.read_limit);
        remaining -= items;
        const uint32_t length = format_read_command(code, start, items);
        if (length == 0) {
            return reject(*request, *status);
        }
        link_state.expected_reply_length = static_cast<int32_t>(read_reply_length(row, items));
        expect_read_command(decoding, items, remaining == 0);
        last = run_transaction(context, length, sink);
        if (last.outcome != ChunkOutcome::Succeeded) {
            break;
        }
        start = advance_read_start(row, start, items);
    } while (remaining > 0);
    return finish_request(context, last);
}
