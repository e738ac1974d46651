/*
 * Finds the libraries relative to the running program and binds the driver's and the host
 * library's exports to typed function pointers. load_modules() opens the host library, then the
 * driver, and resolves every name before it judges the result, so one message lists all that is
 * absent.
 */
#include "modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace kvsoak {
namespace {

// Adds an absent name to the list and lets the caller go on. memcpy moves the address because a
// direct cast from a data to a function pointer is not portable C++.
template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string* missing) {
    void* address = ::dlsym(library, name);
    static_assert(sizeof function == sizeof address, "code and data pointers have one size");
    std::memcpy(&function, &address, sizeof function);
    if (address == nullptr) *missing += std::string(missing->empty() ? "" : ", ") + name;
    return address != nullptr;
}

void* open_library(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function import fail here rather than at its first call in
    // mid-traffic.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        // dlerror() clears its message when read, so it is called once and the result kept.
        const char* why = ::dlerror();
        *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    return handle;
}

}  // namespace

std::string program_dir() {
    char buffer[PATH_MAX];
    // readlink() does not terminate the text, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// A program in /opt/kv/bin gives /opt/kv/lib.
std::string library_dir() {
    std::string bin = program_dir();
    size_t cut = bin.find_last_of('/');
    return cut == std::string::npos ? std::string() : bin.substr(0, cut) + "/lib";
}

bool load_modules(const std::string& host_path, const std::string& driver_path, Modules* m,
                  std::string* error) {
    // The handles are not kept: the libraries stay loaded until the process ends, so the pointers
    // in *m stay valid.
    void* host = open_library(host_path, error);
    if (host == nullptr) return false;
    void* driver = open_library(driver_path, error);
    if (driver == nullptr) return false;
    m->host_path = host_path;
    m->driver_path = driver_path;
    std::string missing;
    resolve(driver, "init_controller_driver", m->init_controller_driver, &missing);
    resolve(driver, "notify_communication_close", m->notify_communication_close, &missing);
    resolve(driver, "read_command", m->read_command, &missing);
    resolve(driver, "write_command", m->write_command, &missing);
    resolve(driver, "force_command", m->force_command, &missing);
    resolve(host, "pelkor_default_settings", m->pelkor_default_settings, &missing);
    resolve(host, "pelkor_open_port", m->pelkor_open_port, &missing);
    resolve(host, "pelkor_close_port", m->pelkor_close_port, &missing);
    resolve(host, "pelkor_last_error", m->pelkor_last_error, &missing);
    if (!missing.empty()) {
        *error = "the modules lack the export(s) " + missing;
        return false;
    }
    return true;
}

}  // namespace kvsoak
