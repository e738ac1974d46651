// The eight functions the driver imports: each finds the port behind the
// handle and hands the call on. An unknown handle gives ERROR_INVALID_HANDLE.
#include <windows.h>

#include "hostlib/windows/port_table.h"
#include "vexon/kv1000.h"

namespace {
constexpr int32_t unknown_handle = ERROR_INVALID_HANDLE;
}

extern "C" int32_t COMM_GetConfig(uint32_t port, CommConfig* config) {
    const auto backend = pelkor::port_table().find(port);
    return backend ? backend->get_config(*config) : unknown_handle;
}

extern "C" int32_t COMM_SetConfig(uint32_t port, CommConfig* config) {
    const auto backend = pelkor::port_table().find(port);
    return backend ? backend->set_config(*config) : unknown_handle;
}

extern "C" void COMM_sendBREAK(uint32_t port) {
    if (const auto backend = pelkor::port_table().find(port)) {
        backend->send_break();
    }
}

extern "C" int32_t COMM_WriteData(uint32_t port, const void* data, uint32_t length, uint32_t* written,
                                  uint32_t timeout_ms) {
    *written = 0;
    const auto backend = pelkor::port_table().find(port);
    return backend ? backend->write(data, length, *written, timeout_ms) : unknown_handle;
}

extern "C" int32_t COMM_ReadData(uint32_t port, void* data, uint32_t size, uint32_t* received) {
    *received = 0;
    const auto backend = pelkor::port_table().find(port);
    return backend ? backend->read(data, size, *received) : unknown_handle;
}

extern "C" int32_t COMM_Flush(uint32_t port, int32_t selector) {
    const auto backend = pelkor::port_table().find(port);
    return backend ? backend->flush(selector) : unknown_handle;
}

// Milliseconds since Windows started; wraps after 49.7 days, which the
// driver's unsigned differences allow for.
extern "C" uint32_t sc_getTimeStamp(void) {
    return GetTickCount();
}

extern "C" void sc_sleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}
