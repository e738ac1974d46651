/*
 * Puts back the load values that set_up_link tests; speed_change_pending must be raised here
 * because set_up_link only clears it.
 */
#include "link/link_state.h"
#include "link/transaction.h"

namespace kv {

void forget_link() {
    link_state.speed_change_pending = 1;
    link_state.saved_baud_rate = 0;
    link_state.link_set_up = 0;
}

}  // namespace kv
