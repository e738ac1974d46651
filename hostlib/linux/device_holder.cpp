/*
 * Searches /proc for another holder of a character device. find_device_holder walks the process
 * directories, process_holds compares the device number behind each descriptor with the wanted
 * one, and the first match ends the search and is worded with its command name if that can be
 * read. Processes that vanish or cannot be inspected are passed over, so false does not prove the
 * device free.
 */
#include "hostlib/linux/device_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::hostlib {
namespace {

// A /proc entry that names a process: digits only.
bool parse_pid(const char* name, long& pid) {
    // strtol alone would accept blanks, a sign or leading zeros; the first character rules these
    // out, and the end check turns away names such as "12ab".
    if (name[0] < '1' || name[0] > '9') {
        return false;
    }
    char* end = nullptr;
    pid = std::strtol(name, &end, 10);
    return end != nullptr && *end == '\0' && pid > 0;
}

// The process's command name, without its closing newline.
void read_command_name(long pid, char* name, size_t size) {
    name[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const ssize_t got = read(fd, name, size - 1);
    close(fd);
    const size_t length = got > 0 ? static_cast<size_t>(got) : 0;
    name[length] = '\0';
    // Without a newline strcspn gives the full length, and this rewrites the NUL already there.
    name[strcspn(name, "\n")] = '\0';
}

bool process_holds(long pid, dev_t device, long own_pid, int own_fd) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/proc/%ld/fd", pid);
    DIR* descriptors = opendir(folder);
    if (descriptors == nullptr) {
        return false;  // gone meanwhile, or another user's
    }
    bool holds = false;
    while (const dirent* entry = readdir(descriptors)) {
        long fd = 0;
        // parse_pid refuses "0", yet descriptor 0 is valid: it is let through here with fd still
        // at its initial 0, while "." and ".." are skipped.
        if (!parse_pid(entry->d_name, fd) && std::strcmp(entry->d_name, "0") != 0) {
            continue;
        }
        if (pid == own_pid && fd == own_fd) {
            continue;
        }
        char link[320];
        std::snprintf(link, sizeof link, "%s/%s", folder, entry->d_name);
        struct stat target {};
        // stat follows the link to the open file itself, and comparing st_rdev finds the device
        // under whatever path it was opened.
        if (stat(link, &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device) {
            holds = true;
            break;
        }
    }
    closedir(descriptors);
    return holds;
}

}  // namespace

bool find_device_holder(const char* path, int own_fd, char* text, size_t size) {
    struct stat wanted {};
    if (stat(path, &wanted) != 0 || !S_ISCHR(wanted.st_mode)) {
        return false;
    }
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return false;
    }
    const long own_pid = static_cast<long>(getpid());
    bool found = false;
    while (const dirent* entry = readdir(processes)) {
        long pid = 0;
        if (!parse_pid(entry->d_name, pid) || !process_holds(pid, wanted.st_rdev, own_pid, own_fd)) {
            continue;
        }
        char name[32];
        read_command_name(pid, name, sizeof name);
        if (name[0] != '\0') {
            std::snprintf(text, size, "process %ld (%s)", pid, name);
        } else {
            std::snprintf(text, size, "process %ld", pid);
        }
        found = true;
        break;
    }
    closedir(processes);
    return found;
}

}  // namespace kv::hostlib
