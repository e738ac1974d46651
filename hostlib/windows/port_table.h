// The open ports: small integer handles, as hosts and the driver pass them,
// mapped to the ports behind them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "hostlib/windows/port_backend.h"

namespace pelkor {

class PortTable {
  public:
    static constexpr uint32_t capacity = 64;  // handles 1 to 64, as on Linux

    // The lowest free handle (1 to capacity), or 0 when the table is full.
    uint32_t add(std::shared_ptr<PortBackend> port);
    // The port behind a handle, or null. A caller keeps its port alive even
    // if another thread closes the handle meanwhile.
    std::shared_ptr<PortBackend> find(uint32_t handle) const;
    // False when the handle is not open.
    bool remove(uint32_t handle);
    // Frees the handle and hands over its port (null when it was not open).
    std::shared_ptr<PortBackend> take(uint32_t handle);

  private:
    mutable std::mutex mutex_;
    std::array<std::shared_ptr<PortBackend>, capacity> ports_{};
};

// The library's one table.
PortTable& port_table();

}  // namespace pelkor
