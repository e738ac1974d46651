// The two ways a force reaches its bit, once the request is checked and the
// link is up.
#pragma once

#include <cstdint>

#include "devices/device_row.h"
#include "devices/resolve_address.h"
#include "link/transaction.h"
#include "vexon/kv1000.h"

namespace kv {

// A bit device with a set/reset command of its own: "ST" or "RS" and the
// device, in one transaction cycle.
int32_t force_by_command(RequestContext& context, const DeviceRow& row, const ResolvedAddress& start);

// A bit of a DM, EM or FM word: the word is read, the bit changed and the
// word written back, through the read and write operations on the caller's
// request, which is borrowed for the two calls and always given back.
int32_t force_word_bit(uint32_t port, IoRequest& request, StatusReply& status, const DeviceRow& row);

}  // namespace kv
