/*
 * Holds the single link state that the transaction code shares, and restores its load values
 * between tests.
 */
#include "link/link_state.h"

#include <cstring>

namespace kv {

LinkState link_state;

void reset_link_state_for_tests() {
    // A fresh instance supplies the member initialisers, so the load values are not repeated here.
    // The fields are copied one by one because the std::atomic member makes LinkState
    // non-assignable.
    const LinkState at_load;
    link_state.speed_change_pending = at_load.speed_change_pending;
    link_state.receiver_mode = at_load.receiver_mode;
    std::memcpy(link_state.open_text, at_load.open_text, sizeof at_load.open_text);
    std::memcpy(link_state.close_text, at_load.close_text, sizeof at_load.close_text);
    std::memcpy(link_state.speed_text, at_load.speed_text, sizeof at_load.speed_text);
    link_state.port_config = at_load.port_config;
    link_state.saved_baud_rate = at_load.saved_baud_rate;
    link_state.link_set_up = at_load.link_set_up;
    link_state.expected_reply_length = at_load.expected_reply_length;
    link_state.step = at_load.step;
    std::memset(link_state.send_buffer, 0, sizeof link_state.send_buffer);
    std::memset(link_state.receive_buffer, 0, sizeof link_state.receive_buffer);
    link_state.communication_closed.store(0);
    link_state.trace_callback = nullptr;
    link_state.trace = PacketTrace{};
}

}  // namespace kv
