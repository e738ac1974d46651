// Link set-up, the open/command/close transaction cycle and the end of a
// request: the machinery every data operation shares.
//
// A data operation calls, in this order:
//   set_up_link (once per request; on false the request has failed with
//     PortFailed and the status is written: return 0);
//   then, after setting link_state.receiver_mode, for each chunk: format the
//     command into link_state.send_buffer, set link_state.expected_reply_length
//     (a read: the whole data reply with its CR LF; write and force: 4) and
//     call run_transaction; stop at the first chunk that does not succeed;
//   finish_request with the last chunk's result.
#pragma once

#include <cstdint>

#include "driver/status_codes.h"
#include "vexon/kv1000.h"

namespace kv {

// What one data operation call carries through the link engine. Make a
// fresh one for every request: {port, request, status, operation}.
struct RequestContext {
    uint32_t port;
    IoRequest* request;
    StatusReply* status;
    Operation operation;
    // The receiver's byte count; lasts for the whole request, so that after
    // a time-out the trace repeats the previous reply's count.
    uint16_t reply_byte_count = 0;
    uint32_t written = 0;  // as COMM_WriteData last reported it
};

// What the operation does with a complete reply to its own command (not to
// the speed command). The reply lies in link_state.receive_buffer; length is
// its byte count.
//   check, when set, sees the reply first: a reply it refuses is handled as
//     a BadFrame reply to the command step (traced with that result and the
//     command sent again under the retry limit), and accept is not called;
//   accept gets every reply that passed, once per successful command step,
//     before the close step.
struct ReplySink {
    void (*accept)(void* context, const char* reply, uint16_t length) = nullptr;
    void* context = nullptr;
    bool (*check)(const void* context, const char* reply, uint16_t length) = nullptr;
};

enum class ChunkOutcome : uint8_t {
    Succeeded,
    Failed,      // ended with the ReceiveResult in ChunkResult::result
    PortFailed,  // a host port call failed; the status is written already
};

struct ChunkResult {
    ChunkOutcome outcome;
    uint8_t result;  // the ReceiveResult that ended a failed chunk, else 0
};

// Makes the link usable. On a port failure writes PortFailed and returns false.
bool set_up_link(RequestContext& context);

// Runs one chunk: the command lies in link_state.send_buffer, command_length
// bytes from its first letter through the closing CR LF. A length beyond the
// buffer is a caller's fault; only the buffer's bytes are ever sent.
ChunkResult run_transaction(RequestContext& context, uint32_t command_length, ReplySink sink = {});

// The end of every request whose transaction ran: forget_link after a read
// or write time-out, the status on failure, the request's pause. Returns the
// operation's result, 1 or 0. A PortFailed result returns 0 at once (status
// already written, no pause), so callers may pass every chunk result here.
int32_t finish_request(RequestContext& context, ChunkResult last);

// Makes the next request read the configuration and send the break again.
void forget_link();

}  // namespace kv
