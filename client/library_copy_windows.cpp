#include <windows.h>

#include <atomic>
#include <string>

#include "client/library_copy.h"

namespace kvclient::platform {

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

std::string system_reason(DWORD code) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    std::string reason(text);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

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
