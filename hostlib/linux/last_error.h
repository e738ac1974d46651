// The text behind pelkor_last_error: one line per thread, so a host that
// opens ports from several threads reads the failure of its own call.
#pragma once

namespace kv::hostlib {

// Replaces this thread's last error text (truncated to one short line).
void set_last_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

const char* last_error();

// The system's description of an errno value, safe to call from any thread.
const char* errno_text(int error);

}  // namespace kv::hostlib
