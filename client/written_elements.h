// What a write or force got the controller to take, from the packet trace
// of its call. The driver cuts a write into commands of at most eight
// values and stops at the first that fails: the commands before it stay
// written, and its status says nothing of them. Each write or set/reset
// command the controller answered "OK" to was carried out, whatever came
// after it (a close that failed included).
#pragma once

#include <cstdint>

#include "client/trace_entry.h"

namespace kvclient {

// The elements of the accepted commands in `trace`, in the device's own
// units (words, 32-bit values, ZD registers, bits): the item count of a
// "WRS"/"WSS" command, one for "WR"/"WS" and for "ST"/"RS". A command whose
// reply was lost or damaged may have been carried out as well; it is not
// counted.
uint32_t accepted_write_elements(const TraceLog& trace);

}  // namespace kvclient
