// The host-side settings of the built-in simulator: their defaults, their
// limits, and what they mean to kv::sim::Simulator.
#pragma once

#include <cstdint>

#include "sim/simulator.h"
#include "vexon/pelkor_host.h"

namespace kv::builtin_sim {

// Configured at 9600 baud, following "SP", 1000 us turnaround, no faults,
// seed 1: the simulator's own defaults.
PelkorSimulatorSettings default_settings();

// PELKOR_OK, or PELKOR_BAD_RATE (a fixed rate the controller cannot run at)
// or PELKOR_BAD_SETTINGS (more faults than replies) with *fault naming it.
// The configured rate is the host library's to check, against the rates
// its ports take.
int32_t check_settings(const PelkorSimulatorSettings& settings, const char** fault);

// The simulator's settings for checked host settings: the fixed rate, the
// turnaround and random faults of every kind at the given rate and seed.
sim::Settings simulator_settings(const PelkorSimulatorSettings& settings);

}  // namespace kv::builtin_sim
