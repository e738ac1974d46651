/*
 * Puts a peer on the virtual host, runs the first request and adds up the host's log. The order is
 * start_virtual_line(), bring_link_up(), the request to measure, then line_use_in_log(), because
 * link state and log carry over from one request to the next.
 */
#include "benches/common/virtual_rig.h"

#include <limits>

#include "link/link_state.h"

namespace kv::bench {

using kv::test::Call;
using kv::test::LogEntry;
using kv::test::virtual_host;

void start_virtual_line(kv::test::Peer& peer, uint32_t configured_baud) {
    reset_link_state_for_tests();
    kv::test::VirtualHost& host = virtual_host();
    host.reset();
    host.set_configured_rate(configured_baud);
    // The host gets the peer's address, so the peer must live as long as requests run on it.
    host.attach(&peer);
    host.set_poll_limit(std::numeric_limits<uint64_t>::max());
}

bool bring_link_up(PreparedRequest& request) {
    const bool done = request.run(BenchPort) == 1;
    // The log is emptied after a failed request as well.
    virtual_host().clear_log();
    return done;
}

LineUse line_use_in_log() {
    LineUse use;
    for (const LogEntry& entry : virtual_host().log()) {
        switch (entry.call) {
            case Call::Write:
                ++use.writes;
                use.bytes_sent += static_cast<uint32_t>(entry.bytes.size());
                break;
            case Call::Read:
                use.polls += entry.count;
                use.bytes_received += static_cast<uint32_t>(entry.bytes.size());
                break;
            // An entry of 3 idle polls adds 3 to both totals, so idle_polls is a part of polls.
            case Call::Idle:
                use.polls += entry.count;
                use.idle_polls += entry.count;
                break;
            case Call::ReadError:
                ++use.polls;
                break;
            default:
                break;
        }
    }
    return use;
}

}  // namespace kv::bench
