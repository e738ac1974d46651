// The soak's findings, as text for a person and as one JSON document.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "counters.h"
#include "supervisor.h"

namespace kvsoak {

struct RunSettings {
    uint64_t requests = 0, seconds = 0, seed = 1;
    uint32_t baud = 115200, fault_per_million = 0, timeout_ms = 0, retries = 0;
    std::string fault_kinds = "all", deliver = "byte";
    bool virtual_time = false;  // --virtual: the simulator in process, every request timed
    std::string sim_program, driver, host_library;
};

struct Findings {
    uint64_t detectable = 0;    // silent corruptions a reply check can see
    uint64_t undetectable = 0;  // digits changed into in-range digits
    uint64_t reads = 0;
    double undetectable_per_million_reads = 0;
    bool clean = false;  // no detectable corruption, no boundary fault, no crash, no hang
};

Findings findings(const Counters& c, const WorkerEnd& end);
nlohmann::json report_json(const RunSettings& s, const Counters& c, const WorkerEnd& end, int sim_exit);
std::string report_text(const RunSettings& s, const Counters& c, const WorkerEnd& end, int sim_exit);

}  // namespace kvsoak
