// TCP ports on 127.0.0.1 for the broker and kvgate.
#pragma once

#include <cstdint>

namespace kvgatesoak {

// A port that nothing listened on a moment ago.
uint16_t free_port();
// Waits at most `limit_ms` until something accepts connections on it.
bool wait_accepting(uint16_t port, uint64_t limit_ms);

}  // namespace kvgatesoak
