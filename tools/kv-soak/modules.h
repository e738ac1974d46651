// The driver module and the host library, loaded at run time as a host
// loads them: dlopen by path, the exported functions resolved by name.
#pragma once

#include <cstdint>
#include <string>

#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace kvsoak {

struct Modules {
    std::string driver_path, host_path;
    int32_t (*init_controller_driver)(uint32_t, const OptionEntry*, uint16_t) = nullptr;
    int32_t (*notify_communication_close)() = nullptr;
    int32_t (*read_command)(uint32_t, IoRequest*, StatusReply*) = nullptr;
    int32_t (*write_command)(uint32_t, IoRequest*, StatusReply*) = nullptr;
    int32_t (*force_command)(uint32_t, IoRequest*, StatusReply*) = nullptr;
    void (*pelkor_default_settings)(PelkorPortSettings*) = nullptr;
    int32_t (*pelkor_open_port)(const char*, const PelkorPortSettings*, uint32_t*) = nullptr;
    int32_t (*pelkor_close_port)(uint32_t) = nullptr;
    const char* (*pelkor_last_error)() = nullptr;
};

// Loads the host library first and globally, so that the driver module
// binds its imports to that copy. False and *error on failure.
bool load_modules(const std::string& host_path, const std::string& driver_path, Modules* modules,
                  std::string* error);

// <directory of this program>/../lib, where the build and an install put
// the libraries; empty if unknown.
std::string library_dir();
// <directory of this program>, empty if unknown.
std::string program_dir();

}  // namespace kvsoak
