// Runs the simulator on the pseudo-terminal until `stop` is set.
#pragma once

#include <signal.h>

#include <atomic>

#include "pseudo_terminal.h"
#include "sim/simulator.h"

namespace kv::kvsim {

// The host's step to this rate stands for a break: a pseudo-terminal
// carries no break condition, and the host library holds this rate for
// the length of the break.
constexpr uint32_t BreakBaud = 600;

// Returns 0 when stopped, 1 if the terminal failed. `accept` is the signal
// mask for its waits: the stop signals, blocked everywhere else, are
// unblocked in it, so that they end a wait (and set `stop`) there.
int serve(PseudoTerminal& pty, sim::Simulator& simulator, const std::atomic<bool>& stop,
          const sigset_t* accept);

}  // namespace kv::kvsim
