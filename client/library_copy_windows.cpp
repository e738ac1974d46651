#include <windows.h>

#include <atomic>
#include <string>

#include "client/library_copy.h"
#include "client/windows_text.h"

namespace kvclient::platform {

namespace {

std::atomic<unsigned> copies_made{0};

}  // namespace

LibraryCopy::~LibraryCopy() {
    const std::lock_guard<std::mutex> hold(loader_lock());
    if (handle_ != nullptr) {
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
    }
    if (!copied_path_.empty()) {
        DeleteFileW(widen(copied_path_).c_str());
    }
    if (!folder_.empty()) {
        RemoveDirectoryW(widen(folder_).c_str());
    }
}

bool LibraryCopy::load(const std::string& path, std::string& error) {
    // The loader takes a DLL of a name it has loaded already for that one,
    // so the copy gets a file name of its own, in a folder of its own under
    // the user's temporary folder, removed again when the copy is unloaded.
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) {
        error = "cannot copy " + path + ": no temporary folder";
        return false;
    }
    const std::string unique = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++copies_made);
    const std::string folder = narrow(temp) + "kvclient-" + unique;
    if (!CreateDirectoryW(widen(folder).c_str(), nullptr)) {
        error = "cannot copy " + path + ": cannot make " + folder + ": " + system_reason(GetLastError());
        return false;
    }
    folder_ = folder;
    const std::string copied = folder + "\\vexon_Keyence_KV1000-" + unique + ".dll";
    if (!CopyFileW(widen(path).c_str(), widen(copied).c_str(), TRUE)) {
        error = "cannot copy " + path + " to " + copied + ": " + system_reason(GetLastError());
        return false;
    }
    copied_path_ = copied;
    HMODULE module = LoadLibraryExW(widen(copied).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load a copy of " + path + ": " + system_reason(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<LibraryHandle>(module);
    return true;
}

}  // namespace kvclient::platform
