// The packet trace as text: one line per reply, with the time, what was
// sent (>>) and what came back (<<), CR and LF shown as \r and \n, and the
// receiver's result by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/trace_entry.h"

namespace kvclient {

// CR as \r, LF as \n, a backslash as \\, other control bytes as \xNN.
std::string escape_wire_text(std::string_view text);

// The error digit of an error reply ("E1\r\n" gives '1'), or 0.
char error_digit(std::string_view reply);

// What the controller's error digit means.
std::string_view error_digit_meaning(char digit);

std::string_view operation_name(uint8_t operation);

// "complete", "timed out", "error E1 (command error)" ...
std::string result_name(uint8_t result, std::string_view reply);

// The reply as shown: its text, or "(no reply)" after a time-out, when the
// driver's byte count belongs to an earlier reply.
std::string shown_reply(const TraceEntry& entry);

// One line; times are milliseconds since `base_time`.
std::string format_trace_line(const TraceEntry& entry, uint32_t base_time);

}  // namespace kvclient
