/*
 * Creates a pseudo-terminal and moves bytes through its master end, with a timeout on reads. The
 * constructor makes the master non-blocking, and the read and write loops depend on that: they try
 * the call first and wait in poll() only when nothing moved. Setup, write and termios failures
 * throw, while a read that runs out of time returns what it has.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace kv::test {

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("cannot make a pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        throw std::runtime_error("no slave name");
    }
    slave_path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    close_master();
}

// Resetting the descriptor to -1 makes a second call do nothing, so the destructor can follow an
// explicit hang-up.
void PtyPair::close_master() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

termios PtyPair::slave_termios() const {
    termios t{};
    if (tcgetattr(master_, &t) != 0) {
        throw std::runtime_error("tcgetattr on the master failed");
    }
    return t;
}

void PtyPair::write_master(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("write on the master failed");
        } else {
            // Reached when the master is full or the call was interrupted. The 100 ms only bounds
            // one wait; the loop itself has no deadline.
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

std::string PtyPair::read_master(size_t count, int timeout_ms) const {
    std::string got;
    const uint64_t deadline = now_ns() + uint64_t(timeout_ms) * 1'000'000;
    char buffer[4096];
    while (got.size() < count) {
        const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // The deadline is looked at only after a read brought nothing, so even a timeout of 0
        // collects bytes already waiting.
        const uint64_t now = now_ns();
        if (now >= deadline) {
            break;
        }
        pollfd p{master_, POLLIN, 0};
        // Rounds up: with 0.4 ms left the division gives 0, and the added 1 makes poll() sleep
        // instead of spinning.
        poll(&p, 1, static_cast<int>((deadline - now) / 1'000'000) + 1);
    }
    return got;
}

std::string PtyPair::drain_master(int timeout_ms) const {
    // The count cannot be reached, so this always runs until the timeout.
    return read_master(SIZE_MAX, timeout_ms);
}

uint64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
}

uint64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
}

}  // namespace kv::test
