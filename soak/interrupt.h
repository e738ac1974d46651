// The end of a soak on Ctrl-C or SIGTERM: the run stops early and still
// reports what it saw, in kv-soak and kvgate-soak alike.
#pragma once

#include <atomic>

namespace kvsoak {

// Installs the handler of SIGINT and SIGTERM; the flag they set, for the
// run to watch.
const std::atomic<bool>& stop_on_interrupt();

}  // namespace kvsoak
