// One gateway soak: kv-sim, a broker and kvgate started on loopback, the
// clients let loose on them, the line pulled and the broker restarted on a
// schedule, and everything checked.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "soak_report.h"

namespace kvgatesoak {

struct RunOptions {
    SoakSettings settings;
    std::string kvgate, kv_sim, mosquitto;
    uint32_t hang_seconds = 30, progress_seconds = 0;
    bool keep = false;  // keep the scratch folder (kept anyway when the run has findings)
};

// Runs the soak; `interrupt` ends it early, with the report. The scratch
// folder's path, when it is kept, goes to `kept`.
SoakOutcome run_soak(const RunOptions& options, const std::atomic<bool>& interrupt, std::string& kept);

}  // namespace kvgatesoak
