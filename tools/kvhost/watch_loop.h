// The end of one poll of read --watch, the same for ADDRESS and --tags.
#pragma once

#include <cstdint>

#include "command_output.h"

namespace kvhost {

// After poll number `poll` has been printed: false when the command stops
// (no --watch, Ctrl-C, --polls reached, standard output failed, or Ctrl-C
// during the wait); otherwise waits `watch_seconds`, prints the blank line
// that parts two polls when `blank_line`, and returns true.
bool next_poll(double watch_seconds, uint32_t polls, uint32_t poll, bool blank_line,
               const CommandOutput& output);

}  // namespace kvhost
