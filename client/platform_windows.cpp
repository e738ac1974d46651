#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/platform.h"

namespace kvclient::platform {

const char* const driver_module_name = "vexon_Keyence_KV1000.dll";
const char* const host_library_name = "Pelkor.dll";
const char path_separator = '\\';

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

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
        const DWORD code = GetLastError();
        char text[256] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       sizeof text, nullptr);
        std::string reason(text);
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                                   reason.back() == '.')) {
            reason.pop_back();
        }
        error = path + ": " + (reason.empty() ? "error " + std::to_string(code) : reason);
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
