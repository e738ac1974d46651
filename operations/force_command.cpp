// The force operation: sets or resets one bit device, as the first byte of
// the caller's data says (non-zero sets).
#include "devices/device_table.h"
#include "devices/resolve_address.h"
#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/transaction.h"
#include "operations/force_paths.h"
#include "vexon/kv1000.h"

extern "C" int32_t force_command(uint32_t port, IoRequest* request, StatusReply* status) {
    using namespace kv;
    if (communication_is_closed()) {
        return 1;
    }
    const ResolvedAddress start = resolve_address(*request);
    const DeviceRow* row = find_device(request->io_arg->device_code);
    if (!start.valid || row == nullptr || !accepts_force(*row)) {
        set_status(*request, *status, status_for(Operation::Force, RequestRejected));
        return 0;
    }

    RequestContext context{port, request, status, Operation::Force};
    if (!set_up_link(context)) {
        return 0;
    }
    if (row->force_word != NoForceWord) {
        return force_word_bit(port, *request, *status, *row);
    }
    return force_by_command(context, *row, start);
}
