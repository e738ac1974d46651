// The driver module's packet trace pointed at a callback (the option
// "PKT_DBG_WRITE"): for the session, and for a program that calls the
// module's exports itself (kv-soak).
#pragma once

#include "client/module_loader.h"
#include "vexon/kv1000.h"

namespace kvclient {

// False when the module has no init_controller_driver or refuses the option.
bool install_packet_trace(const DriverApi& driver, PacketTraceCallback callback);

}  // namespace kvclient
