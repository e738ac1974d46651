#include "link_path.h"

#include <dirent.h>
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

// Whether any process this user may look at has `device` open.
bool held_by_a_process(const std::string& device) {
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return true;  // cannot tell: taken to be held
    bool held = false;
    while (dirent* process = ::readdir(processes)) {
        if (held || process->d_name[0] < '0' || process->d_name[0] > '9') continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* open_files = ::opendir(fds.c_str());
        if (open_files == nullptr) continue;
        while (dirent* fd = ::readdir(open_files)) {
            if (fd->d_name[0] != '.' && target_of(fds + "/" + fd->d_name) == device) {
                held = true;
                break;
            }
        }
        ::closedir(open_files);
    }
    ::closedir(processes);
    return held;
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
        // kv-sim still serving that terminal. A dangling one is stale; so is
        // one that points at this kv-sim's own terminal (an earlier kv-sim
        // killed outright, whose terminal number came round again), or at
        // a terminal of this user that no process holds open.
        const std::string pointing = target_of(path);
        struct stat pointed {};
        const bool stale =
            pointing == target || (::stat(path.c_str(), &pointed) == 0 && S_ISCHR(pointed.st_mode) &&
                                   pointed.st_uid == ::getuid() && !held_by_a_process(pointing));
        if (!stale && ::stat(path.c_str(), &pointed) == 0) {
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
