// The process's CPU time, wall time and voluntary context switches, read
// together, so a benchmark can show how much of its wall time it spent on
// the CPU and how often it gave the CPU up (each wait that sleeps is one).
#pragma once

#include <cstdint>

namespace kv::bench {

struct ClockReading {
    uint64_t wall_ns;
    uint64_t cpu_ns;  // CLOCK_PROCESS_CPUTIME_ID
    uint64_t voluntary_switches;
};

ClockReading read_clocks();

// Sums the differences between pairs of readings.
struct ClockTotals {
    uint64_t wall_ns = 0;
    uint64_t cpu_ns = 0;
    uint64_t voluntary_switches = 0;

    void add(const ClockReading& start, const ClockReading& end) {
        wall_ns += end.wall_ns - start.wall_ns;
        cpu_ns += end.cpu_ns - start.cpu_ns;
        voluntary_switches += end.voluntary_switches - start.voluntary_switches;
    }
};

}  // namespace kv::bench
