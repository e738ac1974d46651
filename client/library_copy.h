// A copy of a shared library that is this process's second, third ...
// instance of it, with globals of its own. The driver module keeps one link
// state for as long as it is loaded (one port, and a close that lasts), so a
// process that talks on several lines, or opens one line after another,
// gives each session its own copy and unloads it when the session ends.
#pragma once

#include <cstdint>
#include <string>

#include "client/platform.h"

namespace kvclient::platform {

class LibraryCopy {
  public:
    LibraryCopy() = default;
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;
    // Unloads the copy and removes what was made for it.
    ~LibraryCopy();

    // Loads a copy of the library file at `path` (a full path), apart from
    // any instance of it already loaded; its own imports bind to libraries
    // already loaded under their names. False and `error` on failure.
    bool load(const std::string& path, std::string& error);
    LibraryHandle handle() const { return handle_; }

  private:
    LibraryHandle handle_ = nullptr;
    // POSIX: the in-memory file the copy was loaded from, kept open while
    // it is loaded so that no other copy can take its name.
    intptr_t file_ = -1;
    // Windows: the copied file and its private folder, removed after unloading.
    std::string copied_path_;
    std::string folder_;
};

}  // namespace kvclient::platform
