#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "client/platform.h"

namespace kvclient::platform {

const char* const driver_module_name = "libvexon_Keyence_KV1000.so";
const char* const host_library_name = "libPelkor.so";
const char path_separator = '/';

LibraryHandle load_library(const std::string& path, std::string& error) {
    // RTLD_GLOBAL: the driver module needs libPelkor.so by name; the copy
    // loaded here is the one it then binds to, so kvhost and the driver
    // share one host library and its port handles.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown loader error";
    }
    return handle;
}

void* find_symbol(LibraryHandle library, const char* name) {
    return dlsym(library, name);
}

void unload_library(LibraryHandle library) {
    if (library != nullptr) {
        dlclose(library);
    }
}

std::string library_path(LibraryHandle library) {
    link_map* map = nullptr;
    if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        map->l_name == nullptr || map->l_name[0] == '\0') {
        return std::string();
    }
    char resolved[PATH_MAX];
    return realpath(map->l_name, resolved) != nullptr ? std::string(resolved) : std::string(map->l_name);
}

std::string executable_directory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    std::string full(path, static_cast<size_t>(length));
    const size_t slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

std::string code_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&code_directory), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0') {
        return std::string();
    }
    char resolved[PATH_MAX];
    const std::string full = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    const size_t slash = full.rfind('/');
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

std::mutex& loader_lock() {
    static std::mutex lock;
    return lock;
}

void sleep_ms(uint32_t milliseconds) {
    timespec wait{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal (Ctrl-C in --watch) may end the pause early; the caller
    // pauses in short slices and checks its stop flag between them.
    nanosleep(&wait, nullptr);
}

}  // namespace kvclient::platform
