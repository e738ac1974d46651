// Every C entry point runs its body through guarded(): a C++ exception (out
// of memory in a string, a container's own check) becomes the session's
// failure, never an exception through a C caller's frames.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "capi/c_session.h"

namespace kvcapi {

template <typename Body>
int guarded(kv_session* session, Body&& body) noexcept {
    const char* what = "an unknown C++ exception";
    try {
        return body();
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    if (session != nullptr) {
        session->result = KV_UNKNOWN_FAILURE;
        try {
            session->message = std::string("the client library failed inside the call: ") + what;
        } catch (...) {
            session->message.clear();
        }
    }
    return KV_UNKNOWN_FAILURE;
}

}  // namespace kvcapi
