// A stand-in host library for kvhost's command-line tests: the host-side
// functions, with a "simulator" that only hands out a port handle and
// records how it was opened in KVHOST_FAKE_LOG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vexon/pelkor_host.h"

namespace {

void log_line(const char* text, unsigned value) {
    const char* path = std::getenv("KVHOST_FAKE_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s%u\n", text, value);
        std::fclose(file);
    }
}

}  // namespace

extern "C" {

void pelkor_default_settings(PelkorPortSettings* settings) {
    *settings = PelkorPortSettings{9600, 8, 'E', 1, 0};
}

void pelkor_default_simulator_settings(PelkorSimulatorSettings* settings) {
    *settings = PelkorSimulatorSettings{9600, 0, 0, 0, 0};
}

// Records the settings a port is opened with; no port ever opens.
int32_t pelkor_open_port(const char*, const PelkorPortSettings* settings, uint32_t*) {
    const char framing[] = {static_cast<char>('0' + settings->data_bits), settings->parity,
                            static_cast<char>('0' + settings->stop_bits), ' ', '\0'};
    const std::string text = std::string("open port framing=") + framing + "baud=";
    log_line(text.c_str(), settings->baud_rate);
    return PELKOR_NOT_FOUND;
}

int32_t pelkor_open_simulator(const PelkorSimulatorSettings* settings, uint32_t* handle) {
    log_line("open simulator baud=", settings->configured_baud);
    *handle = 42;
    return PELKOR_OK;
}

int32_t pelkor_close_port(uint32_t handle) {
    log_line("close port=", handle);
    return PELKOR_OK;
}

const char* pelkor_last_error(void) {
    return "no such device (fake host library)";
}

}  // extern "C"
