#include "client/stop_policy.h"

namespace kvclient {

void request_stop(const StopTarget& target) noexcept {
    if (target.stopped != nullptr) {
        target.stopped->store(true);
    }
    if (target.notify_communication_close != nullptr) {
        target.notify_communication_close();
    }
}

}  // namespace kvclient
