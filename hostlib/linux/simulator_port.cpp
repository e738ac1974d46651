// The built-in controller simulator as a port. This build has no simulator
// backend yet, so opening one fails with a clear reason; the handle table
// and the PortBackend interface are what the backend plugs into.
#include "hostlib/linux/last_error.h"
#include "vexon/pelkor_host.h"

extern "C" {

void pelkor_default_simulator_settings(PelkorSimulatorSettings* settings) {
    if (settings == nullptr) {
        return;
    }
    *settings = PelkorSimulatorSettings{};
    settings->configured_baud = 9600;
    settings->fixed_rate = 0;
    settings->turnaround_us = 1000;
    settings->faults_per_million = 0;
    settings->seed = 1;
}

int32_t pelkor_open_simulator(const PelkorSimulatorSettings*, uint32_t*) {
    kv::hostlib::set_last_error("built-in simulator not available in this build");
    return PELKOR_NO_HANDLE;
}
}
