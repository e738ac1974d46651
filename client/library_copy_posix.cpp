#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/library_copy.h"

namespace kvclient::platform {

namespace {

// Copies the whole file into `to`; false with errno set on failure.
bool copy_file_into(int from, int to) {
    char block[65536];
    for (;;) {
        const ssize_t got = read(from, block, sizeof block);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, block + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            done += put;
        }
    }
}

}  // namespace

LibraryCopy::~LibraryCopy() {
    const std::lock_guard<std::mutex> hold(loader_lock());
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
    if (file_ >= 0) {
        close(static_cast<int>(file_));
    }
}

bool LibraryCopy::load(const std::string& path, std::string& error) {
    // The copy lives in an anonymous in-memory file, so nothing is written
    // to disk and nothing is left behind if the process dies. The loader
    // tells loaded libraries apart by the name they were opened with, so
    // the file stays open, and its /proc/self/fd name taken, while the copy
    // is loaded.
    const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const int copy = memfd_create("vexon_Keyence_KV1000", MFD_CLOEXEC);
    if (copy < 0) {
        error = std::string("cannot make an in-memory copy of ") + path + ": " + std::strerror(errno);
        close(source);
        return false;
    }
    const bool copied = copy_file_into(source, copy);
    const int copy_errno = errno;
    close(source);
    if (!copied) {
        error = "cannot copy " + path + ": " + std::strerror(copy_errno);
        close(copy);
        return false;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(copy);
    // Local: the copy's exports stay out of the global scope, where the
    // first instance's names would otherwise shadow every later one's.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error =
            "cannot load a copy of " + path + ": " + (reason != nullptr ? reason : "unknown loader error");
        close(copy);
        return false;
    }
    handle_ = handle;
    file_ = copy;
    return true;
}

}  // namespace kvclient::platform
