// Text across the Windows API, for the client's Windows-only files: the
// UTF-8 the client speaks to and from the UTF-16 of the system's wide
// calls, and the system's own words for an error code.
#pragma once

#include <windows.h>

#include <string>

namespace kvclient::platform {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

// The system's one-line message for `code` (GetLastError), without its
// trailing full stop; "error N" when the system has none.
std::string system_reason(DWORD code);

}  // namespace kvclient::platform
