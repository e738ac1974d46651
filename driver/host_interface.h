// Helpers of the host interface shared by every data operation.
#pragma once

#include "vexon/kv1000.h"

namespace kv {

// Writes both status bytes: the code, then the request's tag.
void set_status(const IoRequest& request, StatusReply& status, uint8_t code);

// Hands the driver's one trace record to the host's callback, if any.
void call_trace();

// True once notify_communication_close has been called.
bool communication_is_closed();

}  // namespace kv
