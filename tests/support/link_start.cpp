/*
 * Puts the driver's shared link_state and the virtual host into start states that agree with each
 * other.
 */
#include "tests/support/link_start.h"

#include "link/link_state.h"

namespace kv::test {

void start_fresh(VirtualHost& host, Peer& peer) {
    reset_link_state_for_tests();
    host.reset();
    host.attach(&peer);
    host.set_close_notice(&notify_communication_close);
}

// Sets only these fields; everything else in the link state and host stays as it was.
void link_up_at_9600(VirtualHost& host) {
    host.set_configured_rate(9600);
    link_state.saved_baud_rate = 9600;
    link_state.speed_change_pending = 0;
    link_state.link_set_up = 1;
    link_state.port_config.baud_rate = 9600;
    link_state.receiver_mode = ReceiverModeRead;
    link_state.expected_reply_length = 289;
}

}  // namespace kv::test
