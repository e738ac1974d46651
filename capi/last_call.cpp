// What a session keeps of its last call, the result names, and versions.
#include "capi/c_session.h"
#include "client/trace_decoder.h"

#ifndef KV_CLIENT_VERSION
#error "the build gives the release as KV_CLIENT_VERSION"
#endif

namespace {

// The texts are built before the accessors return them, so nothing here
// allocates or throws except the trace's first rendering, which gives an
// empty text if it cannot.
const char* trace_text(const kv_session& session) noexcept {
    // Renders on the first request only and keeps the text in mutable members, so even a const
    // session is written to here.
    if (!session.trace_rendered) {
        try {
            std::string lines;
            // Times are given relative to the first entry. front() needs a non-empty trace, which
            // finish ensures by leaving trace_rendered true for an empty one.
            const uint32_t base = session.trace.front().sent_time;
            for (const kvclient::TraceEntry& entry : session.trace) {
                lines += kvclient::format_trace_line(entry, base) + "\n";
            }
            session.trace_text = std::move(lines);
        } catch (...) {
            session.trace_text.clear();
        }
        // Set after a failed rendering too, so the text stays empty and is not tried again for
        // this call.
        session.trace_rendered = true;
    }
    return session.trace_text.c_str();
}

}  // namespace

extern "C" {

int KV_CALL kv_last_result(const kv_session* session) {
    return session != nullptr ? session->result : KV_USAGE;
}

const char* KV_CALL kv_last_error_kind(const kv_session* session) {
    // Success gives an empty string, not "success", so a caller can test the text alone for an
    // error.
    return session != nullptr && session->result != KV_OK ? kvcapi::result_name(session->result) : "";
}

const char* KV_CALL kv_last_error_message(const kv_session* session) {
    return session != nullptr ? session->message.c_str() : "";
}

uint32_t KV_CALL kv_last_status(const kv_session* session) {
    return session != nullptr ? session->status : 0;
}

uint32_t KV_CALL kv_last_written_elements(const kv_session* session) {
    return session != nullptr ? session->written_elements : 0;
}

// Zero means that no line failed; a restore stores the line of the step it stopped at.
size_t KV_CALL kv_last_failed_line(const kv_session* session) {
    return session != nullptr ? session->failed_line : 0;
}

// The pointer lasts until the next call that runs begin_call, or until the session is closed.
const char* KV_CALL kv_last_trace(const kv_session* session) {
    return session != nullptr ? trace_text(*session) : "";
}

const char* KV_CALL kv_result_name(int result) {
    return kvcapi::result_name(result);
}

const char* KV_CALL kv_library_version(void) {
    return KV_CLIENT_VERSION;
}

// The version and both paths are stored before the open is judged, so they can also be read after
// a failed one.
const char* KV_CALL kv_module_version(const kv_session* session) {
    return session != nullptr ? session->module_version.c_str() : "";
}

const char* KV_CALL kv_module_path(const kv_session* session) {
    return session != nullptr ? session->module_path.c_str() : "";
}

const char* KV_CALL kv_host_library_path(const kv_session* session) {
    return session != nullptr ? session->host_path.c_str() : "";
}

}  // extern "C"
