// The built-in controller simulator as a port. This build has no simulator
// library; wiring one in means returning its port from open_simulator_port
// (and filling the defaults from it): the host functions and the port table
// already treat it like any other port.
#pragma once

#include <memory>

#include "hostlib/windows/port_backend.h"
#include "vexon/pelkor_host.h"

namespace pelkor {

void default_simulator_settings(PelkorSimulatorSettings& settings);

// Null, with the reason recorded as the last error and in result, when no
// simulator can be opened.
std::unique_ptr<PortBackend> open_simulator_port(const PelkorSimulatorSettings& settings, int32_t& result);

}  // namespace pelkor
