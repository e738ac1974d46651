// What a write or force got the controller to take, from the packet trace
// of its call. The driver cuts a write into commands of at most eight
// values and stops at the first that fails: the commands before it stay
// written, and its result says nothing of them. Each write or set/reset
// command the controller answered "OK" to was carried out, and carried its
// item count (one for the single-item form and for ST/RS).
#pragma once

#include <cstdint>

#include "client/trace_entry.h"

namespace kvcapi {

// The elements of the accepted commands in `trace`, in the device's own
// units (words, 32-bit values, bits): the items of "WR"/"WS" commands (for ZD
// a pair is one element), one for "ST"/"RS". A command whose reply was lost
// or damaged may have been carried out as well; it is not counted.
uint32_t written_elements(const kvclient::TraceLog& trace);

}  // namespace kvcapi
