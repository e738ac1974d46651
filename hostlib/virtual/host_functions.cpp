// The eight functions the driver module imports, on the virtual line.
#include "hostlib/virtual/virtual_host.h"
#include "vexon/kv1000.h"

using kv::test::virtual_host;

extern "C" {

// The port number only labels log entries: calls on different ports share one configuration, one
// peer and one clock.
int32_t COMM_GetConfig(uint32_t port, CommConfig* config) {
    return virtual_host().get_config(port, config);
}

int32_t COMM_SetConfig(uint32_t port, CommConfig* config) {
    return virtual_host().set_config(port, config);
}

void COMM_sendBREAK(uint32_t port) {
    virtual_host().send_break(port);
}

int32_t COMM_WriteData(uint32_t port, const void* data, uint32_t length, uint32_t* written,
                       uint32_t timeout_ms) {
    return virtual_host().write_data(port, data, length, written, timeout_ms);
}

// Delivers at most one byte a call, whatever size is asked for. A result of 0 with 0 received is
// an idle poll, not an error.
int32_t COMM_ReadData(uint32_t port, void* data, uint32_t size, uint32_t* received) {
    return virtual_host().read_data(port, data, size, received);
}

int32_t COMM_Flush(uint32_t port, int32_t selector) {
    return virtual_host().flush(port, selector);
}

// Reading the time does not advance it, so a loop that waits on this clock must also poll, write
// or sleep.
uint32_t sc_getTimeStamp(void) {
    return virtual_host().time_stamp();
}

void sc_sleep(uint32_t milliseconds) {
    virtual_host().sleep(milliseconds);
}

}  // extern "C"
