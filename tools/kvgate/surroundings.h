// What the file names outside itself, checked before anything opens: the
// files it names can be read (the simulator's memory file loads, the
// credentials file reads, the TLS files are there) and the listening
// address resolves. --check and the start make the same checks, so that
// --check passes what can start, the line and the network aside.
#pragma once

#include <optional>

#include "config.h"

namespace kvgate {

// The first problem, at the key that names it; nullopt when all is well.
std::optional<ConfigError> check_surroundings(const Config& config);

}  // namespace kvgate
