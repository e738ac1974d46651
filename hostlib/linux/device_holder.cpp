/*
 * Works out which process has a character device busy and describes it in a line of text. The lock
 * table in /proc/locks is searched first, matching the device node by filesystem and inode. Only
 * if that finds nothing are the descriptors of each numbered /proc entry compared by device
 * number. Both searches stop at their first match and write the caller's text only then, so it
 * stays untouched when the result is false. The answer is a snapshot, as processes can exit or
 * close the device during the search.
 */
#include "hostlib/linux/device_holder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kv::hostlib {
namespace {

// A /proc entry that names a process: digits only.
bool parse_pid(const char* name, long& pid) {
    // Checking the first character keeps out the blanks and signs strtol would skip. It also
    // refuses "0", leaving pid unwritten.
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
    // One byte is held back for the NUL written at name[length].
    const ssize_t got = read(fd, name, size - 1);
    close(fd);
    const size_t length = got > 0 ? static_cast<size_t>(got) : 0;
    name[length] = '\0';
    name[strcspn(name, "\n")] = '\0';
}

void name_process(long pid, char* text, size_t size) {
    char name[32];
    read_command_name(pid, name, sizeof name);
    if (name[0] != '\0') {
        std::snprintf(text, size, "process %ld (%s)", pid, name);
    } else {
        // The name is empty when the process has exited or its comm file can't be read; the number
        // alone still helps.
        std::snprintf(text, size, "process %ld", pid);
    }
}

// The process whose flock holds the device node at `node`: the program
// that opened the device as its port. Other programs may keep the device
// open without it (kv-sim keeps its own terminal's far side open).
bool find_lock_holder(const struct stat& node, char* text, size_t size) {
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) {
        return false;
    }
    bool found = false;
    char line[256];
    while (!found && std::fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 20678 00:1e:7 0 EOF"; a waiter's line has "->".
        char kind[16] = {};
        long pid = 0;
        unsigned device_major = 0;
        unsigned device_minor = 0;
        unsigned long inode = 0;
        if (std::strstr(line, "->") != nullptr ||
            std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &device_major, &device_minor,
                        &inode) != 5) {
            continue;
        }
        // A lock belongs to the node's inode, so st_dev (the filesystem holding the node) is
        // compared here, not st_rdev. "00:1e:7" means major 0, minor 30, inode 7: the device parts
        // are hexadecimal, the inode decimal.
        if (std::strcmp(kind, "FLOCK") == 0 && pid > 0 && major(node.st_dev) == device_major &&
            minor(node.st_dev) == device_minor && node.st_ino == inode) {
            name_process(pid, text, size);
            found = true;
        }
    }
    std::fclose(locks);
    return found;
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
        // parse_pid refuses "0", a valid descriptor, so it is let through here with fd still 0;
        // "." and ".." are skipped.
        if (!parse_pid(entry->d_name, fd) && std::strcmp(entry->d_name, "0") != 0) {
            continue;
        }
        if (pid == own_pid && fd == own_fd) {
            continue;
        }
        char link[320];
        std::snprintf(link, sizeof link, "%s/%s", folder, entry->d_name);
        struct stat target {};
        // stat follows the link to the opened file, and st_rdev matches the device even if it was
        // opened through another node.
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
    if (find_lock_holder(wanted, text, size)) {
        return true;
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
        name_process(pid, text, size);
        found = true;
        break;
    }
    closedir(processes);
    return found;
}

}  // namespace kv::hostlib
