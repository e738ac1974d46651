// What every client thread of the soak shares: the plan, the shadows, the
// figures and the stop mark.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_ledger.h"
#include "served_values.h"
#include "soak_counters.h"
#include "soak_plan.h"

namespace kvgatesoak {

// Milliseconds on the steady clock.
uint64_t steady_now_ms();

struct SoakContext {
    const SoakPlan& plan;
    uint16_t modbus_port;
    ServedValues& served;
    MemoryLedger& ledger;
    ModbusFigures& modbus;
    ServedFigures& served_figures;
    std::atomic<bool>& stop;

    // Checks values served for `elements` (one answer or message), counts
    // them, and keeps an example of a value the element never held.
    void check_served(const std::vector<size_t>& elements, const std::vector<uint32_t>& values,
                      const char* where);
};

// Sleeps `ms` in short steps; false if the stop mark was set meanwhile.
bool pause_unless_stopped(const std::atomic<bool>& stop, uint64_t ms);

}  // namespace kvgatesoak
