// The six port functions the driver imports. Each finds the port behind the
// handle and hands the call on; an unknown handle fails without touching
// any device. Non-zero results are errno values.
#include <cerrno>

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/port_table.h"
#include "vexon/kv1000.h"

namespace kv::hostlib {
namespace {

// On null the error text is already set for this thread, so callers only choose their return
// value; they hold the shared pointer in a local until the backend call has returned.
std::shared_ptr<PortBackend> port_or_error(uint32_t handle) {
    std::shared_ptr<PortBackend> port = find_port(handle);
    if (!port) {
        set_last_error("unknown port handle %u", handle);
    }
    return port;
}

// Returns EINVAL so that a caller can record the text and fail in one statement.
int32_t null_argument(const char* function) {
    set_last_error("%s: null argument", function);
    return EINVAL;
}

}  // namespace
}  // namespace kv::hostlib

using kv::hostlib::null_argument;
using kv::hostlib::port_or_error;

extern "C" {

int32_t COMM_GetConfig(uint32_t port, CommConfig* config) {
    auto backend = port_or_error(port);
    if (!backend) {
        return EBADF;
    }
    // The handle is looked up first, so a bad handle with a null config gives EBADF, not EINVAL.
    if (config == nullptr) {
        return null_argument("COMM_GetConfig");
    }
    return backend->get_config(*config);
}

int32_t COMM_SetConfig(uint32_t port, CommConfig* config) {
    auto backend = port_or_error(port);
    if (!backend) {
        return EBADF;
    }
    if (config == nullptr) {
        return null_argument("COMM_SetConfig");
    }
    return backend->set_config(*config);
}

void COMM_sendBREAK(uint32_t port) {
    // With no return value, an unknown handle shows only in the last error text.
    if (auto backend = port_or_error(port)) {
        backend->send_break();
    }
}

int32_t COMM_WriteData(uint32_t port, const void* data, uint32_t length, uint32_t* written,
                       uint32_t timeout_ms) {
    // Cleared before any check, so a failed call cannot leave an old count behind; null is
    // tolerated here and refused below.
    if (written != nullptr) {
        *written = 0;
    }
    auto backend = port_or_error(port);
    if (!backend) {
        return EBADF;
    }
    // A null data pointer is accepted for a zero-length write, which still reaches the backend.
    if (written == nullptr || (data == nullptr && length != 0)) {
        return null_argument("COMM_WriteData");
    }
    return backend->write(static_cast<const uint8_t*>(data), length, *written, timeout_ms);
}

int32_t COMM_ReadData(uint32_t port, void* data, uint32_t size, uint32_t* received) {
    if (received != nullptr) {
        *received = 0;
    }
    auto backend = port_or_error(port);
    if (!backend) {
        return EBADF;
    }
    // Size 0 may come with a null buffer, but the count is required.
    if (received == nullptr || (data == nullptr && size != 0)) {
        return null_argument("COMM_ReadData");
    }
    return backend->read(static_cast<uint8_t*>(data), size, *received);
}

int32_t COMM_Flush(uint32_t port, int32_t selector) {
    auto backend = port_or_error(port);
    if (!backend) {
        return EBADF;
    }
    return backend->flush(selector);
}
}
