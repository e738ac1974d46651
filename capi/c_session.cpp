/*
 * Keeps the record of a session's last call: begin_call empties it, and the finish overloads fill
 * in the result, message, status and trace.
 */
#include "capi/c_session.h"

#include "client/trace_decoder.h"

// Pointers handed out earlier from message, text or trace_text are no longer good after this. The
// tags are not reset here.
void kv_session::begin_call() {
    result = KV_OK;
    message.clear();
    status = 0;
    written_elements = 0;
    failed_line = 0;
    trace.clear();
    trace_text.clear();
    trace_rendered = true;
    text.clear();
}

int kv_session::finish(kv_result code, std::string failure) {
    result = code;
    message = code == KV_OK ? std::string() : std::move(failure);
    return code;
}

int kv_session::finish(const kvclient::Outcome& outcome, const kvclient::TraceLog& call_trace) {
    trace.insert(trace.end(), call_trace.begin(), call_trace.end());
    // An empty trace counts as already rendered, because the rendering reads trace.front().
    trace_rendered = trace.empty();
    status = outcome.kind == kvclient::OutcomeKind::Success ? 0 : outcome.status;
    return finish(kvcapi::result_of(outcome.kind), outcome.message);
}

int kv_session::not_open() {
    return usage(open_failure.empty() ? std::string("the session is not open")
                                      : "the session is not open: its open failed (" + open_failure + ")");
}
