// The states of the driver's link and of the virtual host a test starts from.
#pragma once

#include "hostlib/virtual/virtual_host.h"

namespace kv::test {

// The link state as at load, and the virtual host back to its start with
// `peer` at the other end of the line and the driver's close notice set.
void start_fresh(VirtualHost& host, Peer& peer);

// The link as a previous request left it on a port configured at 9600, and
// the link state as a read would leave it, so that a write or a force must
// set its own receiver mode and reply length.
void link_up_at_9600(VirtualHost& host);

}  // namespace kv::test
