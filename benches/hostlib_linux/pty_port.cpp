/*
 * Makes a pseudo-terminal, finds its slave's name and has the host library open that with default
 * settings. Bytes that write_peer() puts into the master come out at the library's port.
 */
#include "benches/hostlib_linux/pty_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "vexon/pelkor_host.h"

namespace kv::bench {

PtyPort::PtyPort() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    // The order counts: the slave can be opened only after grantpt() and unlockpt(), and the chain
    // stops at the first failure.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        error_ = "cannot make a pseudo-terminal";
        return;
    }
    PelkorPortSettings settings;
    pelkor_default_settings(&settings);
    if (pelkor_open_port(name, &settings, &handle_) != PELKOR_OK) {
        error_ = pelkor_last_error();
        handle_ = 0;
    }
}

PtyPort::~PtyPort() {
    if (handle_ != 0) {
        pelkor_close_port(handle_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

bool PtyPort::write_peer(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered, so the loop goes on from done.
        const ssize_t sent = write(master_, bytes.data() + done, bytes.size() - done);
        if (sent > 0) {
            done += static_cast<size_t>(sent);
        } else if (sent < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace kv::bench
