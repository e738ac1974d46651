#include "client/module_loader.h"

#include <cstring>
#include <string_view>

#include "client/library_copy.h"
#include "client/platform.h"

namespace kvclient {

namespace {

template <typename Function>
bool resolve(platform::LibraryHandle library, const char* name, Function& function) {
    void* address = platform::find_symbol(library, name);
    static_assert(sizeof function == sizeof address, "code and data pointers have one size");
    std::memcpy(&function, &address, sizeof function);
    return address != nullptr;
}

struct Opened {
    platform::LibraryHandle handle = nullptr;
    std::string path;
    std::string error;
};

// An explicit path is loaded as given. Otherwise the library folders come
// first (library_dirs); a file found there that does not load is an error in
// itself, not a reason to take some other copy from the system.
Opened open_library(const std::string& override_path, const char* file_name) {
    Opened opened;
    if (!override_path.empty()) {
        opened.path = override_path;
    } else {
        opened.path = file_name;
        for (const std::string& folder : library_dirs()) {
            const std::string candidate = folder + platform::path_separator + file_name;
            if (platform::file_exists(candidate)) {
                opened.path = candidate;
                break;
            }
        }
    }
    opened.handle = platform::load_library(opened.path, opened.error);
    return opened;
}

// The exports that carry out requests: all that a host needs of the
// module when it does nothing else.
constexpr std::string_view RequestExports[] = {"init_controller_driver", "notify_communication_close",
                                               "read_command", "write_command", "force_command"};

bool carries_requests(std::string_view name) {
    for (std::string_view request_export : RequestExports) {
        if (name == request_export) {
            return true;
        }
    }
    return false;
}

// Where the loader really took it from, as a full path.
std::string loaded_path(const Opened& opened) {
    const std::string full = platform::library_path(opened.handle);
    return full.empty() ? opened.path : full;
}

}  // namespace

std::string default_library_dir() {
    // bin/kvhost finds its libraries in lib/ beside bin/.
    const std::string bin = platform::executable_directory();
    const size_t cut = bin.find_last_of("/\\");
    if (bin.empty() || cut == std::string::npos) {
        return std::string();
    }
    return bin.substr(0, cut) + platform::path_separator + "lib";
}

std::vector<std::string> library_dirs() {
    std::vector<std::string> folders;
    // A client library that is a shared library of its own (the C API)
    // ships beside the module and the host library: its folder first.
    const std::string own = platform::code_directory();
    if (!own.empty() && own != platform::executable_directory()) {
        folders.push_back(own);
    }
    if (std::string beside = default_library_dir(); !beside.empty()) {
        folders.push_back(beside);
    }
    return folders;
}

LoadResult load_host_library(const std::string& override_path, HostApi& api) {
    const std::lock_guard<std::mutex> hold(platform::loader_lock());
    const Opened opened = open_library(override_path, platform::host_library_name);
    if (opened.handle == nullptr) {
        return LoadResult{false, "cannot load the host library: " + opened.error};
    }
    api = HostApi{};
    api.path = loaded_path(opened);
    resolve(opened.handle, "pelkor_default_settings", api.pelkor_default_settings);
    resolve(opened.handle, "pelkor_default_simulator_settings", api.pelkor_default_simulator_settings);
    resolve(opened.handle, "pelkor_open_port", api.pelkor_open_port);
    resolve(opened.handle, "pelkor_open_simulator", api.pelkor_open_simulator);
    resolve(opened.handle, "pelkor_close_port", api.pelkor_close_port);
    resolve(opened.handle, "pelkor_port_condition", api.pelkor_port_condition);
    resolve(opened.handle, "pelkor_last_error", api.pelkor_last_error);
    resolve(opened.handle, "pelkor_simulator_load_memory", api.pelkor_simulator_load_memory);
    return LoadResult{true, std::string()};
}

namespace {

// The twelve exports, those `needed` required: the names of those missing,
// or an empty text.
std::string resolve_driver(platform::LibraryHandle library, DriverApi& api, DriverExports needed) {
    std::string missing;
    auto need = [&](const char* name, auto& function) {
        if (!resolve(library, name, function) && (needed == DriverExports::All || carries_requests(name))) {
            missing += missing.empty() ? name : std::string(", ") + name;
        }
    };
    need("init_controller_driver", api.init_controller_driver);
    need("get_DLL_version", api.get_DLL_version);
    need("notify_communication_close", api.notify_communication_close);
    need("read_command", api.read_command);
    need("write_command", api.write_command);
    need("force_command", api.force_command);
    need("GetWordDeviceTableLength", api.GetWordDeviceTableLength);
    need("GetWordDeviceTable", api.GetWordDeviceTable);
    need("GetBitDeviceTableLength", api.GetBitDeviceTableLength);
    need("GetBitDeviceTable", api.GetBitDeviceTable);
    need("GetOptimizeTable", api.GetOptimizeTable);
    need("TranslateIoArg", api.TranslateIoArg);
    return missing;
}

LoadResult lacking(const std::string& path, const std::string& missing) {
    if (!missing.empty()) {
        return LoadResult{false, "the driver module " + path + " lacks the export(s) " + missing};
    }
    return LoadResult{true, std::string()};
}

}  // namespace

LoadResult load_driver_module(const std::string& override_path, DriverApi& api, DriverExports needed) {
    const std::lock_guard<std::mutex> hold(platform::loader_lock());
    const Opened opened = open_library(override_path, platform::driver_module_name);
    if (opened.handle == nullptr) {
        return LoadResult{false, "cannot load the driver module: " + opened.error};
    }
    api = DriverApi{};
    api.path = loaded_path(opened);
    return lacking(opened.path, resolve_driver(opened.handle, api, needed));
}

LoadResult load_driver_module_copy(const std::string& override_path, DriverApi& api,
                                   platform::LibraryCopy& copy, DriverExports needed) {
    const std::lock_guard<std::mutex> hold(platform::loader_lock());
    // Loaded once as usual first: that finds the file as every host finds
    // it and checks that it loads, and the copy is made from that file.
    const Opened opened = open_library(override_path, platform::driver_module_name);
    if (opened.handle == nullptr) {
        return LoadResult{false, "cannot load the driver module: " + opened.error};
    }
    const std::string path = loaded_path(opened);
    std::string error;
    const bool copied = copy.load(path, error);
    platform::unload_library(opened.handle);
    if (!copied) {
        return LoadResult{false, "cannot load the driver module: " + error};
    }
    api = DriverApi{};
    api.path = path;
    return lacking(path, resolve_driver(copy.handle(), api, needed));
}

}  // namespace kvclient
