/*
 * Keeps the open ports in a fixed array under one mutex, with each handle one above its slot
 * index. Lookups share ownership, so a port taken out of the table lives on until its last user is
 * done.
 */
#include "hostlib/windows/port_table.h"

#include <utility>

namespace pelkor {

uint32_t PortTable::add(std::shared_ptr<PortBackend> port) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t slot = 0; slot < capacity; ++slot) {
        if (!ports_[slot]) {
            ports_[slot] = std::move(port);
            return slot + 1;
        }
    }
    return 0;
}

std::shared_ptr<PortBackend> PortTable::find(uint32_t handle) const {
    // Refused before indexing, since handle 0 would wrap to slot 0xFFFFFFFF.
    if (handle == 0 || handle > capacity) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return ports_[handle - 1];
}

bool PortTable::remove(uint32_t handle) {
    // The port closes here, outside the lock, unless a call still uses it.
    return take(handle) != nullptr;
}

std::shared_ptr<PortBackend> PortTable::take(uint32_t handle) {
    if (handle == 0 || handle > capacity) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<PortBackend> taken = std::move(ports_[handle - 1]);
    ports_[handle - 1].reset();
    return taken;
}

PortTable& port_table() {
    // Built on the first call, which C++ makes safe across threads.
    static PortTable table;
    return table;
}

}  // namespace pelkor
