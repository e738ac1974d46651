#include "hostlib/windows/hang_up.h"

namespace pelkor {

namespace {

// What Windows' serial drivers (and USB serial adapters' drivers) answer
// on a handle whose device has been removed; Wine answers a hung-up
// terminal with ERROR_IO_DEVICE or ERROR_BROKEN_PIPE.
constexpr DWORD hang_up_errors[] = {
    ERROR_ACCESS_DENIED,     ERROR_BAD_COMMAND,   ERROR_DEVICE_REMOVED,
    ERROR_OPERATION_ABORTED, ERROR_GEN_FAILURE,   ERROR_DEVICE_NOT_CONNECTED,
    ERROR_NOT_READY,         ERROR_IO_DEVICE,     ERROR_BROKEN_PIPE,
    ERROR_BAD_UNIT,          ERROR_DEV_NOT_EXIST,
};

}  // namespace

bool is_hang_up_error(DWORD code) {
    for (const DWORD listed : hang_up_errors) {
        if (listed == code) {
            return true;
        }
    }
    return false;
}

bool ReopenPacer::due(uint32_t now_ms) {
    if (tried_ && now_ms - last_ms_ < reopen_interval_ms) {
        return false;
    }
    tried_ = true;
    last_ms_ = now_ms;
    return true;
}

}  // namespace pelkor
