// kv_default_options, kv_open_port, kv_open_simulator, kv_close,
// kv_request_stop and kv_set_request_options.
#include <new>

#include "capi/guarded.h"
#include "capi/open_options.h"

namespace {

using kvcapi::guarded;
using kvcapi::PortKind;

// Stores the failure twice: finish keeps it for this call, while open_failure survives later
// begin_calls so that not_open can still quote the reason.
int open_failed(kv_session& s, kv_result result, const std::string& message) {
    s.open_failure = kvcapi::result_name(result) + std::string(": ") + message;
    return s.finish(result, message);
}

// Puts one memory text into the simulator; `what` names it in errors.
int load_memory(kv_session& s, kvclient::Session& session, const std::string& text, const std::string& what) {
    // Works on the Session passed in, because s.session is still null until the memory has been
    // loaded.
    const kvclient::HostApi& host = session.host();
    if (host.pelkor_simulator_load_memory == nullptr) {
        return open_failed(s, KV_SETUP,
                           "the host library " + host.path +
                               " cannot load the simulator's memory (no pelkor_simulator_load_memory)");
    }
    if (host.pelkor_simulator_load_memory(session.port(), text.c_str()) != PELKOR_OK) {
        // Both the function and the text it returns may be null; either way the message falls back
        // to a general reason.
        const char* why = host.pelkor_last_error != nullptr ? host.pelkor_last_error() : nullptr;
        return open_failed(
            s, KV_USAGE,
            what + ": " + (why != nullptr ? why : "the simulator refused it") + " (nothing loaded)");
    }
    return KV_OK;
}

// Once the allocation succeeds, *out holds a session even if the open fails. The caller can then
// read the error from it and must still pass it to kv_close. Only a null `out` or a failed
// allocation leaves no session to ask.
int open_session(PortKind kind, const char* path, const kv_options* options, kv_session** out) {
    if (out == nullptr) {
        return KV_USAGE;
    }
    *out = new (std::nothrow) kv_session;
    kv_session* s = *out;
    if (s == nullptr) {
        return KV_UNKNOWN_FAILURE;
    }
    // Entered only after the allocation, because guarded needs a session to store an exception's
    // text in.
    return guarded(s, [&]() -> int {
        s->begin_call();
        kvcapi::OpenPlan plan;
        std::string error;
        if (!kvcapi::plan_open(options, kind, path, plan, error)) {
            return open_failed(*s, KV_USAGE, error);
        }
        // Held locally until every step has succeeded. An early return destroys it, and *out stays
        // a session that is not open.
        auto session = std::make_unique<kvclient::Session>();
        kvclient::Failure failure;
        const bool opened = session->open(plan.connection, failure);
        // Copied before `opened` is tested, so that a failed open can still be traced to the
        // module and host library involved.
        s->module_path = session->driver().path;
        s->host_path = session->host().path;
        if (session->driver().get_DLL_version != nullptr) {
            // Starts zero-filled, so a driver call that writes nothing gives an empty version.
            char version[32] = {};
            session->driver().get_DLL_version(version);
            s->module_version = version;
        }
        if (!opened) {
            return open_failed(*s, kvcapi::result_of(failure.kind), failure.message);
        }
        // The file goes in first and memory_text second, so both can be given. A failure in either
        // drops the open; load_memory has already stored the result.
        if (!plan.memory_path.empty() &&
            load_memory(*s, *session, plan.memory_file_text, "memory file " + plan.memory_path) != KV_OK) {
            return static_cast<int>(s->result);
        }
        if (plan.has_memory_text && load_memory(*s, *session, plan.memory_text, "memory_text") != KV_OK) {
            return static_cast<int>(s->result);
        }
        s->connection = plan.connection;
        // From here on is_open() is true, which is why this comes last.
        s->session = std::move(session);
        return s->succeed();
    });
}

}  // namespace

extern "C" {

void KV_CALL kv_default_options(kv_options* options) {
    if (options != nullptr) {
        kvcapi::default_options(*options);
    }
}

int KV_CALL kv_open_port(const char* path, const kv_options* options, kv_session** session) {
    return open_session(PortKind::Serial, path, options, session);
}

int KV_CALL kv_open_simulator(const kv_options* options, kv_session** session) {
    // The null path is fine here, since plan_open requires a path only for a serial port.
    return open_session(PortKind::Simulator, nullptr, options, session);
}

void KV_CALL kv_close(kv_session* session) {
    // The session's destructor closes the port and unloads its module; it
    // throws nothing.
    delete session;
}

void KV_CALL kv_request_stop(kv_session* session) {
    // Only atomics and the driver's own close flag: safe in a signal handler.
    if (session != nullptr && session->session != nullptr) {
        // Goes through neither begin_call nor guarded, so the record of the call being stopped is
        // not disturbed.
        session->session->request_stop();
    }
}

int KV_CALL kv_set_request_options(kv_session* session, uint32_t timeout_ms, uint32_t retries,
                                   uint32_t delay_ms) {
    if (session == nullptr) {
        return KV_USAGE;
    }
    return guarded(session, [&]() -> int {
        session->begin_call();
        if (!session->is_open()) {
            return session->not_open();
        }
        // All three values are checked before one is stored, so a refused call leaves the old
        // settings in force.
        if (std::string problem = kvcapi::request_problem(timeout_ms, retries, delay_ms); !problem.empty()) {
            return session->usage(problem);
        }
        // The session's own copy is updated as well, because the explanations of later failures
        // are built from it.
        session->connection.timeout_ms = timeout_ms;
        session->connection.retries = retries;
        session->connection.delay_ms = delay_ms;
        session->session->set_request_options(session->connection);
        return session->succeed();
    });
}

}  // extern "C"
