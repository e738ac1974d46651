// What the gateway soak counts, from every client thread at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "soak/corruption.h"

namespace kvgatesoak {

using Count = std::atomic<uint64_t>;

struct ModbusFigures {
    Count requests{0};        // requests that got an answer or failed on the way
    Count answered{0};        // normal answers
    Count exceptions[256]{};  // exception answers by code
    Count no_answer{0};       // time-outs and connections lost or refused on the way
    Count connections{0};     // connections made
    Count connects_refused{0};
    Count reads_checked{0};  // values served and compared with what the element may have held
    Count writes_acknowledged{0}, writes_failed{0}, writes_abandoned{0}, writes_refused{0};
    Count fixed_writes_refused{0};   // writes to read-only tags, answered 0x02 as they must be
    Count fixed_writes_accepted{0};  // the same answered without an exception: a finding
    // Clients that misbehave, and whether kvgate dropped them within its limits.
    Count stalls{0}, stalls_dropped{0}, stalls_late{0};
    Count floods{0};
    Count figure_reads{0};
};

struct ServedFigures {
    Count checked{0};
    Count not_held[kvsoak::CorruptionKinds]{};  // by class, each time such a value was served
    std::mutex mutex;
    std::set<std::pair<size_t, uint32_t>> distinct[kvsoak::CorruptionKinds];  // (element, value) by class
    std::vector<std::string> examples;                                        // the first few, for the report
};

struct StaleFigures {
    std::mutex mutex;
    uint64_t pulls = 0;
    uint64_t shown = 0;          // pulls where every tag went stale in time on Modbus
    uint64_t late = 0;           // ... later than three intervals: a finding
    uint64_t worst_ms = 0;       // the longest time to the last tag's stale answer
    uint64_t mqtt_measured = 0;  // pulls whose MQTT stale publications were timed (broker up throughout)
    uint64_t mqtt_late = 0;
    uint64_t mqtt_worst_ms = 0;
    uint64_t recovered = 0;  // restores after which every tag came back good
    uint64_t recovery_worst_ms = 0;
    uint64_t not_recovered = 0;  // a finding
};

struct ProcessFigures {
    std::mutex mutex;
    uint64_t samples = 0;
    uint64_t rss_start_kb = 0, rss_settled_kb = 0, rss_end_kb = 0, rss_max_kb = 0;
    uint64_t fds_start = 0, fds_end = 0, fds_max = 0;
    uint64_t threads_start = 0, threads_end = 0, threads_max = 0;
};

}  // namespace kvgatesoak
