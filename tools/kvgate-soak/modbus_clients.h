// The soak's Modbus clients, each a loop for its own thread until the stop
// mark: writers that own their tags' writes, readers, flooders, and
// clients that stall, send garbage or go away.
#pragma once

#include <cstdint>

#include "soak_context.h"

namespace kvgatesoak {

// Writes the tags of writer `writer` (FC5, FC6, FC15, FC16), one write at a
// time, now and then leaving before the answer; reads them back.
void run_writer(SoakContext& context, uint32_t writer, uint64_t seed);
// Reads registers and coils anywhere in the tags, and the figures, at a
// steady pace, checking every value served.
void run_reader(SoakContext& context, uint64_t seed);
// Bursts of requests without a pause, writes to read-only tags (each must
// be refused), and more connections at once than kvgate takes.
void run_flooder(SoakContext& context, uint64_t seed);
// Connections that say nothing, send half a frame or garbage, or never
// read their answers; kvgate must drop each within its limits.
void run_staller(SoakContext& context, uint32_t idle_timeout_s, uint64_t seed);

}  // namespace kvgatesoak
