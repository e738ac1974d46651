/*
 * Tests an output path by really opening it, since permission bits alone would not reveal a
 * read-only file system. An existing file keeps its contents, and a file created for the test is
 * deleted.
 */
#include "save_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::kvsim {

bool save_path_writable(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = "--save " + path + ": is a directory";
            return false;
        }
        // Opening for writing without O_TRUNC changes nothing in the file.
        int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            *error = "--save " + path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        ::close(fd);
        return true;
    }
    // O_EXCL ensures that the unlink below removes only a file made here, never one that appeared
    // after the stat.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "--save " + path + ": cannot be created: " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

}  // namespace kv::kvsim
