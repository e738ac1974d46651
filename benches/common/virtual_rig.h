// The driver on the virtual host, as the benchmarks run it: a fresh link
// state, a peer on the line, and what one request used of the line.
#pragma once

#include <cstdint>

#include "benches/common/request_mix.h"
#include "hostlib/virtual/virtual_host.h"

namespace kv::bench {

constexpr uint32_t BenchPort = 1;

// The driver as at load, the virtual host as at its start with `peer` on
// the line and the port configured at `configured_baud`. A benchmark runs
// millions of polls, so the host's guard against a receive that never ends
// is turned off; each benchmark checks its results instead.
void start_virtual_line(kv::test::Peer& peer, uint32_t configured_baud);

// Runs one request as the host's first one (link set-up and, above 9600,
// the speed change), so that the requests after it show the steady state.
// False when it failed.
bool bring_link_up(PreparedRequest& request);

// What the host calls logged since the last clear_log() show.
struct LineUse {
    uint32_t writes = 0;
    uint32_t bytes_sent = 0;
    uint32_t polls = 0;  // every COMM_ReadData call, with a byte or without
    uint32_t idle_polls = 0;
    uint32_t bytes_received = 0;
};
LineUse line_use_in_log();

}  // namespace kv::bench
