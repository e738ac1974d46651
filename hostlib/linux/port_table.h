// The open ports, by handle. Handles are 1..MaxPorts (0 is never a handle),
// so a host can keep one in any integer and a stale or made-up handle is
// caught here rather than reaching a device.
#pragma once

#include <cstdint>
#include <memory>

#include "hostlib/linux/port_backend.h"

namespace kv::hostlib {

constexpr uint32_t MaxPorts = 64;

// Stores the port under the lowest free handle; false when the table is full.
bool add_port(std::shared_ptr<PortBackend> port, uint32_t& handle);

// The port behind handle, or null. The caller's copy keeps the port alive
// while a call on it runs, even if another thread closes the handle.
std::shared_ptr<PortBackend> find_port(uint32_t handle);

// Takes the port out of the table; null when handle names no open port.
std::shared_ptr<PortBackend> remove_port(uint32_t handle);

}  // namespace kv::hostlib
