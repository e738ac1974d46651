#include "port_settings.h"

#include <fcntl.h>
#include <unistd.h>

namespace kvgate {

namespace {

// Opened without becoming its controlling terminal and without waiting
// for a carrier, only for its settings.
int open_quietly(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

bool SavedPortSettings::save(const std::string& path) {
    saved_ = false;
    const int fd = open_quietly(path);
    if (fd < 0) {
        return false;
    }
    saved_ = ::tcgetattr(fd, &settings_) == 0;
    ::close(fd);
    path_ = path;
    return saved_;
}

bool SavedPortSettings::restore() const {
    if (!saved_) {
        return false;
    }
    const int fd = open_quietly(path_);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::tcsetattr(fd, TCSANOW, &settings_) == 0;
    ::close(fd);
    return ok;
}

}  // namespace kvgate
