/*
 * Fills the host's status reply and reaches the trace callback and close flag in link_state; the
 * tag is read through request.io_arg, which must not be null.
 */
#include "driver/host_interface.h"

#include "link/link_state.h"

namespace kv {

void set_status(const IoRequest& request, StatusReply& status, uint8_t code) {
    status.code = code;
    status.tag = request.io_arg->tag;
}

void call_trace() {
    if (link_state.trace_callback != nullptr) {
        link_state.trace_callback(&link_state.trace);
    }
}

bool communication_is_closed() {
    return link_state.communication_closed.load() == 1;
}

}  // namespace kv
