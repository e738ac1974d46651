#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/platform.h"
#include "client/windows_text.h"

namespace kvclient::platform {

const char* const driver_module_name = "vexon_Keyence_KV1000.dll";
const char* const host_library_name = "Pelkor.dll";
const char path_separator = '\\';

namespace {

// The full path of a loaded module (nullptr: the executable); empty when
// the system does not tell.
std::wstring module_file_name(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool is_bare_name(const std::string& path) {
    return path.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

LibraryHandle load_library(const std::string& path, std::string& error) {
    // A full path also searches the library's own folder for what it needs,
    // so the driver module finds the Pelkor.dll loaded beside it; a DLL of
    // the same name that is already loaded is the one the module then uses.
    const DWORD flags = is_bare_name(path) ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH;
    HMODULE module = LoadLibraryExW(widen(path).c_str(), nullptr, flags);
    if (module == nullptr) {
        error = path + ": " + system_reason(GetLastError());
    }
    return reinterpret_cast<LibraryHandle>(module);
}

std::string library_path(LibraryHandle library) {
    return library == nullptr ? std::string() : narrow(module_file_name(reinterpret_cast<HMODULE>(library)));
}

void* find_symbol(LibraryHandle library, const char* name) {
    const FARPROC function = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    void* address = nullptr;
    static_assert(sizeof address == sizeof function, "code and data pointers have one size");
    std::memcpy(&address, &function, sizeof address);
    return address;
}

void unload_library(LibraryHandle library) {
    if (library != nullptr) {
        FreeLibrary(reinterpret_cast<HMODULE>(library));
    }
}

std::string code_directory() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&code_directory), &module)) {
        return std::string();
    }
    const std::wstring path = module_file_name(module);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash));
}

std::string executable_directory() {
    const std::wstring path = module_file_name(nullptr);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash));
}

bool file_exists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::mutex& loader_lock() {
    static std::mutex lock;
    return lock;
}

void sleep_ms(uint32_t milliseconds) {
    Sleep(milliseconds);
}

}  // namespace kvclient::platform
