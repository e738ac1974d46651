#include "link_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::kvsim {
namespace {

// What the symlink at `path` points at, or "" when it is none.
std::string target_of(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 && static_cast<size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<size_t>(n))
                                                           : std::string();
}

bool points_to(const std::string& path, const std::string& target) {
    return !target.empty() && target_of(path) == target;
}

}  // namespace

bool LinkPath::create(const std::string& path, const std::string& target, std::string* error) {
    // symlink() never overwrites: if something appears at the path between
    // the check and the retry, the retry fails instead of clobbering it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::symlink(target.c_str(), path.c_str()) == 0) {
            path_ = path;
            target_ = target;
            return true;
        }
        if (errno != EEXIST) break;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISLNK(st.st_mode)) {
            *error = "--link " + path + ": exists and is not a symlink; not replacing it";
            return false;
        }
        // A link whose target is there belongs to someone: most likely a
        // kv-sim still serving that terminal. Only a dangling one is stale.
        struct stat pointed {};
        if (::stat(path.c_str(), &pointed) == 0) {
            *error = "--link " + path + ": points at " + target_of(path) +
                     (S_ISCHR(pointed.st_mode) ? ", a live terminal (another kv-sim?)" : ", which exists") +
                     "; not replacing it";
            return false;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) break;
    }
    *error = "--link " + path + ": " + std::strerror(errno);
    return false;
}

void LinkPath::remove() {
    if (!path_.empty() && points_to(path_, target_)) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace kv::kvsim
