#include "driver/host_interface.h"
#include "driver/status_codes.h"
#include "vexon/kv1000.h"

// Not built yet: every request is refused after the closed test.
extern "C" int32_t read_command(uint32_t /*port*/, IoRequest* request, StatusReply* status) {
    if (kv::communication_is_closed()) {
        return 1;
    }
    kv::set_status(*request, *status, kv::status_for(kv::Operation::Read, kv::RequestRejected));
    return 0;
}
