#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "link/receive_reply.h"
#include "link/transaction.h"
#include "vexon/kv1000.h"

namespace kv {

int32_t finish_request(RequestContext& context, ChunkResult last) {
    // A port failure has ended the request already: no pause, link kept.
    if (last.outcome == ChunkOutcome::PortFailed) {
        return 0;
    }
    const bool failed = last.outcome == ChunkOutcome::Failed;
    if (failed) {
        // A force keeps the link after a time-out; read and write set it up anew.
        if (last.result == TimedOut && context.operation != Operation::Force) {
            forget_link();
        }
        set_status(*context.request, *context.status, status_for(context.operation, last.result));
    }
    if (context.request->post_delay_ms != 0) {
        sc_sleep(context.request->post_delay_ms);
    }
    return failed ? 0 : 1;
}

}  // namespace kv
