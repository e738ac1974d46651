/*
 * Translates between the host's settings struct and the simulator's in both directions, with a
 * check for the host's side. Defaults are read out of a freshly made sim::Settings, so the two
 * cannot drift apart; a host's own settings must pass check_settings first, as simulator_settings
 * copies them unchecked.
 */
#include "hostlib/builtin_simulator/simulator_settings.h"

#include "sim/line_rates.h"

namespace kv::builtin_sim {
namespace {

constexpr uint32_t MaxFaultsPerMillion = 1'000'000;

bool is_controller_rate(uint32_t baud) {
    for (uint32_t rate : sim::speed_digit_rates) {
        if (rate == baud) {
            return true;
        }
    }
    return false;
}

}  // namespace

PelkorSimulatorSettings default_settings() {
    const sim::Settings simulator;
    PelkorSimulatorSettings settings{};
    settings.configured_baud = sim::DefaultRate;
    settings.fixed_rate = simulator.fixed_rate;
    settings.turnaround_us = simulator.turnaround_us;
    settings.faults_per_million = simulator.faults.per_million;
    settings.seed = static_cast<uint32_t>(simulator.faults.seed);
    return settings;
}

// The rate is checked first, so settings wrong on both counts report PELKOR_BAD_RATE. *fault
// points to a string literal, empty on success, which the caller must not free.
int32_t check_settings(const PelkorSimulatorSettings& settings, const char** fault) {
    if (settings.fixed_rate != 0 && !is_controller_rate(settings.fixed_rate)) {
        *fault = "the fixed rate must be 0 (follow \"SP\") or 9600, 19200, 38400, 57600 or 115200";
        return PELKOR_BAD_RATE;
    }
    // The limit is inclusive: 1000000 passes, 1000001 is refused.
    if (settings.faults_per_million > MaxFaultsPerMillion) {
        *fault = "faults per million must be 0 to 1000000";
        return PELKOR_BAD_SETTINGS;
    }
    *fault = "";
    return PELKOR_OK;
}

sim::Settings simulator_settings(const PelkorSimulatorSettings& settings) {
    sim::Settings simulator;
    simulator.fixed_rate = settings.fixed_rate;
    simulator.turnaround_us = settings.turnaround_us;
    simulator.faults.per_million = settings.faults_per_million;
    simulator.faults.seed = settings.seed;
    return simulator;
}

}  // namespace kv::builtin_sim
