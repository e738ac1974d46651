// Loads the driver module and the host library at run time, as a real
// host does, and resolves the functions kvhost calls by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/library_copy.h"
#include "vexon/kv1000.h"
#include "vexon/pelkor_host.h"

namespace kvclient {

// The twelve exports of the driver module.
struct DriverApi {
    std::string path;  // the full path it was loaded from
    int32_t (*init_controller_driver)(uint32_t, const OptionEntry*, uint16_t) = nullptr;
    void (*get_DLL_version)(char*) = nullptr;
    int32_t (*notify_communication_close)() = nullptr;
    int32_t (*read_command)(uint32_t, IoRequest*, StatusReply*) = nullptr;
    int32_t (*write_command)(uint32_t, IoRequest*, StatusReply*) = nullptr;
    int32_t (*force_command)(uint32_t, IoRequest*, StatusReply*) = nullptr;
    int32_t (*GetWordDeviceTableLength)() = nullptr;
    const uint8_t* (*GetWordDeviceTable)() = nullptr;
    int32_t (*GetBitDeviceTableLength)() = nullptr;
    const uint8_t* (*GetBitDeviceTable)() = nullptr;
    uint8_t (*GetOptimizeTable)(uint8_t) = nullptr;
    int32_t (*TranslateIoArg)(const IoRequest*, char*, uint32_t) = nullptr;
};

// The host-side functions of the host library. Each may be missing from a
// given build (a host library without the built-in simulator has no
// pelkor_open_simulator); callers check before use.
struct HostApi {
    std::string path;  // the full path it was loaded from
    void (*pelkor_default_settings)(PelkorPortSettings*) = nullptr;
    void (*pelkor_default_simulator_settings)(PelkorSimulatorSettings*) = nullptr;
    int32_t (*pelkor_open_port)(const char*, const PelkorPortSettings*, uint32_t*) = nullptr;
    int32_t (*pelkor_open_simulator)(const PelkorSimulatorSettings*, uint32_t*) = nullptr;
    int32_t (*pelkor_close_port)(uint32_t) = nullptr;
    int32_t (*pelkor_port_condition)(uint32_t, uint32_t*) = nullptr;
    const char* (*pelkor_last_error)() = nullptr;
    int32_t (*pelkor_simulator_load_memory)(uint32_t, const char*) = nullptr;
};

struct LoadResult {
    bool ok = false;
    std::string error;  // one line
};

// Where to look for a library named `file_name`: the override when given;
// else the library folders below, then the loader's own search path.
std::string default_library_dir();  // ../lib beside the executable

// The folders searched, in order: the client library's own folder when it
// is a shared library of its own (the C API), then default_library_dir().
std::vector<std::string> library_dirs();

// What a host needs of the driver module: every export (a host that lists
// devices, shows addresses or the version), or only those that carry out
// requests (init_controller_driver, notify_communication_close and the
// three commands) for a host that does nothing else; the others are then
// resolved where the module has them and stay null where it has not.
enum class DriverExports { All, Requests };

// Loads the host library first, so the driver module binds to that copy.
LoadResult load_host_library(const std::string& override_path, HostApi& api);
LoadResult load_driver_module(const std::string& override_path, DriverApi& api,
                              DriverExports needed = DriverExports::All);

// The same module, as a copy that `copy` holds for one session alone
// (library_copy.h says why); api.path names the file it was copied from.
// Load the host library first, as for load_driver_module.
LoadResult load_driver_module_copy(const std::string& override_path, DriverApi& api,
                                   platform::LibraryCopy& copy, DriverExports needed = DriverExports::All);

}  // namespace kvclient
