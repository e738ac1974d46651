// A host library that costs next to nothing: the eight host functions with
// no log, no fault table and no line timing, handing a peer's bytes to the
// driver one per poll. With it, a benchmark's time is the driver's own.
// Its clock moves only by 1 ms per poll that gets no byte and by sc_sleep,
// so that a failed receive still ends.
#pragma once

#include <cstdint>

#include "hostlib/virtual/virtual_host.h"

namespace kv::bench::instant_host {

// Every port configured at `configured_baud`, `peer` on the line (kept by
// the caller), the clock and the counters at 0.
void reset(kv::test::Peer& peer, uint32_t configured_baud);

uint64_t polls();
uint64_t writes();

}  // namespace kv::bench::instant_host
