/*
 * Maps handles to shared ports through a fixed array guarded by one mutex. add_port fills the
 * first empty slot, find_port hands out a further reference and remove_port empties the slot, so a
 * freed handle number can be given out again by a later add_port.
 */
#include "hostlib/linux/port_table.h"

#include <array>
#include <mutex>
#include <utility>

namespace kv::hostlib {
namespace {

struct PortTable {
    std::mutex mutex;
    std::array<std::shared_ptr<PortBackend>, MaxPorts> slots;  // slot i is handle i + 1
};

PortTable& table() {
    static PortTable instance;
    return instance;
}

bool valid(uint32_t handle) {
    return handle >= 1 && handle <= MaxPorts;
}

}  // namespace

bool add_port(std::shared_ptr<PortBackend> port, uint32_t& handle) {
    PortTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (uint32_t i = 0; i < MaxPorts; ++i) {
        if (!t.slots[i]) {
            t.slots[i] = std::move(port);
            handle = i + 1;
            return true;
        }
    }
    return false;
}

std::shared_ptr<PortBackend> find_port(uint32_t handle) {
    if (!valid(handle)) {
        return nullptr;
    }
    PortTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.slots[handle - 1];
}

std::shared_ptr<PortBackend> remove_port(uint32_t handle) {
    if (!valid(handle)) {
        return nullptr;
    }
    PortTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The table's reference moves to the caller, so if it was the last one the port is destroyed
    // after the lock is released.
    return std::exchange(t.slots[handle - 1], nullptr);
}

}  // namespace kv::hostlib
