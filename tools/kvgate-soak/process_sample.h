// A look at a running process from /proc: its resident set, open
// descriptors and threads.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace kvgatesoak {

struct ProcessSample {
    bool ok = false;
    uint64_t rss_kb = 0;
    uint64_t fds = 0;
    uint64_t threads = 0;
};

ProcessSample sample_process(pid_t pid);

}  // namespace kvgatesoak
