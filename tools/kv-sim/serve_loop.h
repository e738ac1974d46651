// Runs the simulator on the pseudo-terminal until `stop` is set.
#pragma once

#include <atomic>

#include "pseudo_terminal.h"
#include "sim/simulator.h"

namespace kv::kvsim {

// The host's step to this rate stands for a break: a pseudo-terminal
// carries no break condition, and the host library holds this rate for
// the length of the break.
constexpr uint32_t BreakBaud = 600;

// Returns 0 when stopped, 1 if the terminal failed.
int serve(PseudoTerminal& pty, sim::Simulator& simulator, const std::atomic<bool>& stop);

}  // namespace kv::kvsim
