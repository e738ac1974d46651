#include "hostlib/windows/simulator_port.h"

#include "hostlib/windows/last_error.h"

namespace pelkor {

void default_simulator_settings(PelkorSimulatorSettings& settings) {
    settings = PelkorSimulatorSettings{};
    settings.configured_baud = 9600;
    settings.fixed_rate = 0;
    settings.turnaround_us = 0;
    settings.faults_per_million = 0;
    settings.seed = 1;
}

std::unique_ptr<PortBackend> open_simulator_port(const PelkorSimulatorSettings& /*settings*/,
                                                 int32_t& result) {
    result = fail(PELKOR_NO_HANDLE, "built-in simulator not available in this build");
    return nullptr;
}

}  // namespace pelkor
