/*
 * Talks to a terminal with plain system calls. The constructor opens it non-blocking and raw at
 * 9600, and an fd_ of -1 marks a failure at either step. Each exchange then does its waiting in
 * poll, and counts the reply's bytes without looking at them.
 */
#include "benches/hostlib_linux/bare_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace kv::bench {
namespace {

speed_t speed_of(uint32_t baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B115200;
    }
}

}  // namespace

BareClient::BareClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0 && !set_rate(9600)) {
        close(fd_);
        fd_ = -1;
    }
}

BareClient::~BareClient() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool BareClient::set_rate(uint32_t baud) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, speed_of(baud));
    cfsetospeed(&t, speed_of(baud));
    // TCSADRAIN lets text already written leave before the new rate applies.
    return tcsetattr(fd_, TCSADRAIN, &t) == 0;
}

bool BareClient::exchange(const std::string& text, size_t reply_length) {
    // A short write counts as a failure; the rest is not sent later.
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return false;
    }
    char reply[2048];
    size_t got = 0;
    while (got < reply_length) {
        pollfd ready{fd_, POLLIN, 0};
        // The second starts anew with every wait, so a long reply may take longer in total.
        const int r = poll(&ready, 1, 1000);
        if (r == 0) {
            return false;
        }
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Each read overwrites the last, since only the count matters.
        const ssize_t n = read(fd_, reply, sizeof reply);
        if (n > 0) {
            got += static_cast<size_t>(n);
        }
    }
    return true;
}

}  // namespace kv::bench
