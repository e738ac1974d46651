// The session behind the C interface's opaque kv_session: the client
// library's Session and what the C calls hand back from it (the last call's
// result, texts and tag values), all owned here so that the caller frees
// nothing but the session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capi/c_enums.h"
#include "client/outcome.h"
#include "client/session.h"
#include "vexon/kv_client.h"

namespace kvcapi {

// One tag of the last kv_read_tags.
struct TagReading {
    std::string name;
    std::string address;
    kv_format format = KV_FORMAT_UNSIGNED;
    uint32_t width = 16;
    kv_result result = KV_OK;
    std::vector<uint32_t> raw;
    std::vector<std::string> text;
};

}  // namespace kvcapi

struct kv_session {
    // Null before the open and after a failed one.
    std::unique_ptr<kvclient::Session> session;
    kvclient::ConnectionOptions connection;
    std::string module_version;
    std::string module_path;
    std::string host_path;
    std::string open_failure;  // why the open failed, for the calls after it

    // The last call.
    kv_result result = KV_OK;
    std::string message;
    uint32_t status = 0;
    uint32_t written_elements = 0;
    size_t failed_line = 0;
    kvclient::TraceLog trace;
    mutable std::string trace_text;  // rendered when asked for
    mutable bool trace_rendered = true;
    std::string text;  // kv_read_text, kv_dump
    std::vector<kvcapi::TagReading> tags;

    bool is_open() const { return session != nullptr; }

    // Starts a call: forgets the last one's result, texts and trace.
    void begin_call();
    // Ends a call with `result` and its message; returns the result.
    int finish(kv_result code, std::string failure);
    int succeed() { return finish(KV_OK, std::string()); }
    int usage(std::string failure) { return finish(KV_USAGE, std::move(failure)); }
    // Ends a call with the outcome of a request and keeps its trace.
    int finish(const kvclient::Outcome& outcome, const kvclient::TraceLog& call_trace);
    // A call that needs the port, on a session that is not open: usage.
    int not_open();
};
