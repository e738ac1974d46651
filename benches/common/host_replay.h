// The host calls of one request, replayed without the driver: what the
// virtual host and the canned controller cost on their own, to subtract
// from the time of the request.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlib/virtual/virtual_host.h"

namespace kv::bench {

class HostReplay {
  public:
    // Takes the calls in the virtual host's log, and the clock reads made
    // since `clock_reads_before`.
    HostReplay(const std::vector<kv::test::LogEntry>& log, uint32_t clock_reads_before);

    // Makes the same calls, in the same order, on `port`.
    void run(uint32_t port) const;

  private:
    std::vector<kv::test::LogEntry> calls_;
    uint32_t clock_reads_;
};

}  // namespace kv::bench
