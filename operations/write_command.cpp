// The write operation: a range of word devices from the caller's data, up
// to eight values per command, each command in its own transaction cycle.
#include <algorithm>

#include "devices/device_table.h"
#include "devices/resolve_address.h"
#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/link_state.h"
#include "link/transaction.h"
#include "operations/write_command_text.h"
#include "operations/write_data_reader.h"
#include "operations/write_value_count.h"
#include "vexon/kv1000.h"

namespace kv {
namespace {

constexpr uint32_t ValuesPerCommand = 8;
constexpr int32_t WriteReplyLength = 4;  // "OK\r\n"

int32_t reject(const IoRequest& request, StatusReply& status) {
    set_status(request, status, status_for(Operation::Write, RequestRejected));
    return 0;
}

}  // namespace
}  // namespace kv

extern "C" int32_t write_command(uint32_t port, IoRequest* request, StatusReply* status) {
    using namespace kv;
    if (communication_is_closed()) {
        return 1;
    }
    const ResolvedAddress start = resolve_address(*request);
    const DeviceRow* row = find_device(request->io_arg->device_code);
    if (!start.valid || row == nullptr || !accepts_write(*row)) {
        return reject(*request, *status);
    }

    RequestContext context{port, request, status, Operation::Write};
    if (!set_up_link(context)) {
        return 0;
    }
    // Refused only now, once the link is up: the same order as the read's.
    const WriteAmount amount = write_amount(request->data_type, request->count);
    if (!amount.valid) {
        return reject(*request, *status);
    }

    link_state.receiver_mode = ReceiverModeWrite;
    WriteDataReader data(request->data, amount.words);
    uint32_t remaining = write_value_count(*row, amount.words);
    uint32_t address = start.start_address;
    for (;;) {
        const uint32_t values = std::min(remaining, ValuesPerCommand);
        remaining -= values;
        link_state.expected_reply_length = WriteReplyLength;
        const uint32_t length =
            format_write_command(link_state.send_buffer, SendBufferSize, *row, address, values, data);
        if (length == 0) {
            // Every command of a 24-bit address fits the buffer; a cut one
            // is never sent.
            return reject(*request, *status);
        }
        const ChunkResult result = run_transaction(context, length);
        if (result.outcome != ChunkOutcome::Succeeded || remaining == 0) {
            return finish_request(context, result);
        }
        address += command_units(*row, values);
    }
}
