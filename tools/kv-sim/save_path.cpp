#include "save_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kv::kvsim {
namespace {

// The file kv-sim saves to: a symlink's target, so that the rename
// replaces the file and leaves the link as it was.
std::string resolved(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty file beside `path` (its name hidden, unique), open for
// writing; -1 and errno when none can be made.
int temporary_beside(const std::string& path, std::string* name) {
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder_of(path) + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    *name = pattern;
    return fd;
}

bool fail(std::string* error, const std::string& path, const std::string& what) {
    *error = "--save " + path + ": " + what;
    return false;
}

}  // namespace

bool save_path_writable(const std::string& path, std::string* error) {
    const std::string target = resolved(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(error, path, "is a folder, not a file");
        if (!S_ISREG(st.st_mode))
            return fail(error, path,
                        "is not a regular file (the memory is saved as a new file put in its place)");
        // The new file takes the old one's place: only where this user may
        // write the old one.
        if (::access(target.c_str(), W_OK) != 0)
            return fail(error, path, std::string("cannot be written: ") + std::strerror(errno));
    }
    std::string name;
    const int fd = temporary_beside(target, &name);
    if (fd < 0)
        return fail(error, path, "cannot make a file in " + folder_of(target) + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

bool save_file(const std::string& path, const std::string& text, std::string* error) {
    const std::string target = resolved(path);
    std::string name;
    const int fd = temporary_beside(target, &name);
    if (fd < 0)
        return fail(error, path, "cannot make a file in " + folder_of(target) + ": " + std::strerror(errno));
    const auto give_up = [&](const char* step) {
        const int reason = errno;
        ::close(fd);
        ::unlink(name.c_str());
        return fail(error, path,
                    std::string(step) + ": " + std::strerror(reason) + " (the memory is not saved)");
    };
    // The saved file keeps the old one's permissions; a new one gets 0644.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) return give_up("cannot set its permissions");
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return give_up("cannot write it");
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return give_up("cannot write it");
    if (::close(fd) != 0) {
        const int reason = errno;
        ::unlink(name.c_str());
        return fail(error, path,
                    std::string("cannot write it: ") + std::strerror(reason) + " (the memory is not saved)");
    }
    if (::rename(name.c_str(), target.c_str()) != 0) {
        const int reason = errno;
        ::unlink(name.c_str());
        return fail(
            error, path,
            std::string("cannot put it in place: ") + std::strerror(reason) + " (the memory is not saved)");
    }
    return true;
}

}  // namespace kv::kvsim
