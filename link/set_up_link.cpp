/*
 * Prepares the port before a request's first transaction. Progress is kept in link_state, so later
 * requests skip the steps already done until forget_link clears them. The speed command itself is
 * left to run_transaction, which sends it while speed_change_pending is 1.
 */
#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/link_state.h"
#include "link/speed_digit.h"
#include "link/transaction.h"
#include "vexon/kv1000.h"

namespace kv {
namespace {

constexpr uint32_t BreakBaudRate = 600;
constexpr uint32_t BaseBaudRate = 9600;  // the controller's rate after a break
constexpr uint32_t SettleTimeMs = 10;
constexpr unsigned SpeedDigitIndex = 3;  // "SP n\r\n"

bool fail_port(RequestContext& context) {
    set_status(*context.request, *context.status, status_for(context.operation, PortFailed));
    return false;
}

bool set_port_rate(RequestContext& context, uint32_t baud_rate) {
    link_state.port_config.baud_rate = baud_rate;
    return COMM_SetConfig(context.port, &link_state.port_config) == 0;
}

}  // namespace

bool set_up_link(RequestContext& context) {
    // Zero means not yet read. The rate is saved apart because set_port_rate overwrites
    // port_config.baud_rate.
    if (link_state.saved_baud_rate == 0) {
        if (COMM_GetConfig(context.port, &link_state.port_config) != 0) {
            return fail_port(context);
        }
        link_state.saved_baud_rate = link_state.port_config.baud_rate;
        const char digit = speed_digit_for(link_state.saved_baud_rate);
        link_state.speed_text[SpeedDigitIndex] = digit;
        if (link_state.saved_baud_rate <= BaseBaudRate) {
            link_state.speed_change_pending = 0;
        }
    }
    // A break timed in character times lasts longer at a low rate: two 11-bit characters take
    // about 37 ms at 600 baud, but 2.3 ms at 9600.
    if (link_state.link_set_up == 0) {
        if (!set_port_rate(context, BreakBaudRate)) {
            return fail_port(context);
        }
        COMM_sendBREAK(context.port);
        // Set before the second configuration call: once the break is out,
        // a failure there does not repeat the break on the next request.
        link_state.link_set_up = 1;
        // Configured for 38400, the port starts at 9600 and moves up after "SP 2" is accepted;
        // configured for 9600, it needs no change.
        const uint32_t rate =
            link_state.speed_change_pending == 1 ? BaseBaudRate : link_state.saved_baud_rate;
        if (!set_port_rate(context, rate)) {
            return fail_port(context);
        }
        sc_sleep(SettleTimeMs);
    }
    return true;
}

}  // namespace kv
