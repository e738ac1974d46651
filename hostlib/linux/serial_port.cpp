#include "hostlib/linux/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/monotonic_clock.h"
#include "hostlib/linux/serial_settings.h"

namespace kv::hostlib {
namespace {

// How long the line is held in break. Linux's tcsendbreak(fd, 0) holds it
// 250 ms on a UART; a device without break support (a pseudo-terminal, some
// USB adapters) returns at once, and the rest is waited here so the peer
// still sees the line at the break rate for that long.
constexpr uint64_t BreakHoldNs = 250 * NanosPerMilli;

// The longest a read waits for a byte on a quiet line. Long enough that a
// receive loop costs next to no CPU, short enough that the caller's own
// time-out stays accurate to a few milliseconds.
constexpr uint64_t ReadWaitNs = 2 * NanosPerMilli;

// COMM_Flush selectors: 0 drops what was received and not yet read, 1 drops
// what was written and not yet sent.
constexpr int FlushQueues[] = {TCIFLUSH, TCOFLUSH};

// Character-device majors of pseudo-terminal slaves: the legacy BSD ones
// and the 8 majors of Unix98 /dev/pts.
struct MajorRange {
    unsigned first;
    unsigned last;
};
constexpr MajorRange PseudoTerminalMajors[] = {{3, 3}, {136, 143}};

bool is_pseudo_terminal(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        return false;
    }
    const unsigned device_major = major(info.st_rdev);
    for (const MajorRange& range : PseudoTerminalMajors) {
        if (device_major >= range.first && device_major <= range.last) {
            return true;
        }
    }
    return false;
}

int set_attributes(int fd, int when, const termios& t) {
    // A drain before the change can be interrupted by a signal; the change
    // is then still to be made.
    while (tcsetattr(fd, when, &t) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

SerialPort::SerialPort(int fd, std::string path)
    : fd_(fd), path_(std::move(path)), pseudo_terminal_(is_pseudo_terminal(fd)) {}

SerialPort::~SerialPort() {
    // The exclusive flag outlives this descriptor on a terminal that stays
    // open elsewhere; clear it so the next host can open the port.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
}

int32_t SerialPort::fail(const char* what, int error) {
    if (error == 0) {
        error = EIO;
    }
    set_last_error("%s failed on %s: %s", what, path_.c_str(), errno_text(error));
    return error;
}

ApplyOutcome SerialPort::apply(const CommConfig& config, bool wait_for_output, int& error) {
    error = 0;
    termios before{};
    if (tcgetattr(fd_, &before) != 0) {
        error = errno;
        return ApplyOutcome::SystemError;
    }
    termios wanted = before;
    apply_config(config, wanted);
    // Waiting for the output to drain keeps bytes already queued from going
    // out at the new rate.
    error = set_attributes(fd_, wait_for_output ? TCSADRAIN : TCSANOW, wanted);
    // tcsetattr succeeds when any part of the change was made, and glibc
    // reports EINVAL when none was (a pty asked for parity it already
    // dropped); only the read-back tells whether the device took the rate
    // and the framing.
    if (error != 0 && error != EINVAL) {
        return ApplyOutcome::SystemError;
    }
    error = 0;
    termios taken{};
    if (tcgetattr(fd_, &taken) != 0) {
        error = errno;
        return ApplyOutcome::SystemError;
    }
    ApplyOutcome outcome = ApplyOutcome::Applied;
    if (!same_rate(wanted, taken)) {
        outcome = ApplyOutcome::RateRefused;
    } else if (!pseudo_terminal_ && !same_framing(wanted, taken)) {
        outcome = ApplyOutcome::FramingRefused;
    }
    if (outcome != ApplyOutcome::Applied) {
        set_attributes(fd_, TCSANOW, before);
    }
    return outcome;
}

int32_t SerialPort::get_config(CommConfig& config) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) {
        return fail("reading the line settings", errno);
    }
    if (!config_from_termios(t, config)) {
        set_last_error("%s runs at a rate this library does not handle", path_.c_str());
        return EINVAL;
    }
    return 0;
}

int32_t SerialPort::set_config(const CommConfig& config) {
    switch (check_config(config)) {
        case ConfigCheck::BadRate:
            set_last_error("unsupported baud rate %u for %s", config.baud_rate, path_.c_str());
            return EINVAL;
        case ConfigCheck::BadFraming:
            set_last_error("unsupported settings for %s: %s", path_.c_str(), FramingText(config).text);
            return EINVAL;
        case ConfigCheck::Ok:
            break;
    }
    int error = 0;
    switch (apply(config, true, error)) {
        case ApplyOutcome::Applied:
            return 0;
        case ApplyOutcome::RateRefused:
            set_last_error("%s does not take %u baud", path_.c_str(), config.baud_rate);
            return EINVAL;
        case ApplyOutcome::FramingRefused:
            set_last_error("%s does not take %s", path_.c_str(), FramingText(config).text);
            return EINVAL;
        case ApplyOutcome::SystemError:
            break;
    }
    return fail("changing the line settings", error);
}

void SerialPort::send_break() {
    const uint64_t start = monotonic_ns();
    if (tcsendbreak(fd_, 0) != 0 && errno != EINTR) {
        fail("sending a break", errno);
        return;
    }
    if (monotonic_ns() - start < BreakHoldNs) {
        sleep_until_ns(start + BreakHoldNs);
    }
}

int32_t SerialPort::write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) {
    written = 0;
    const uint64_t deadline = monotonic_ns() + uint64_t{timeout_ms} * NanosPerMilli;
    while (written < length) {
        const ssize_t sent = ::write(fd_, data + written, length - written);
        if (sent > 0) {
            written += static_cast<uint32_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return fail("writing", errno);
        }
        // The output queue is full: wait for room, up to the time-out.
        const uint64_t now = monotonic_ns();
        if (now >= deadline) {
            set_last_error("write time-out on %s: %u of %u bytes sent in %u ms", path_.c_str(), written,
                           length, timeout_ms);
            return ETIMEDOUT;
        }
        pollfd wait_for{fd_, POLLOUT, 0};
        const timespec remaining = to_timespec(deadline - now);
        const int ready = ppoll(&wait_for, 1, &remaining, nullptr);
        if (ready < 0 && errno != EINTR) {
            return fail("waiting to write", errno);
        }
        if (ready > 0 && (wait_for.revents & POLLOUT) == 0 &&
            (wait_for.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return fail("writing", EIO);
        }
    }
    return 0;
}

int32_t SerialPort::read(uint8_t* data, uint32_t size, uint32_t& received) {
    received = 0;
    if (size == 0) {
        return 0;
    }
    // Read first: while a reply arrives the byte is usually there already
    // and one system call takes it. Otherwise wait briefly and try once more.
    for (int attempt = 0;; ++attempt) {
        const ssize_t got = ::read(fd_, data, size);
        if (got > 0) {
            received = static_cast<uint32_t>(got);
            return 0;
        }
        if (got == 0) {
            set_last_error("%s hung up", path_.c_str());
            return EIO;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return fail("reading", errno);
        }
        if (attempt == 1) {
            return 0;
        }
        pollfd wait_for{fd_, POLLIN, 0};
        const timespec wait = to_timespec(ReadWaitNs);
        const int ready = ppoll(&wait_for, 1, &wait, nullptr);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            return 0;  // quiet line: the caller polls again
        }
        if (ready < 0) {
            return fail("waiting to read", errno);
        }
        // Readable, or hung up or failed: the second read tells which.
    }
}

int32_t SerialPort::flush(int32_t selector) {
    if (selector < 0 || selector >= static_cast<int32_t>(std::size(FlushQueues))) {
        set_last_error("unknown flush selector %d for %s", selector, path_.c_str());
        return EINVAL;
    }
    if (tcflush(fd_, FlushQueues[selector]) != 0) {
        return fail("flushing", errno);
    }
    return 0;
}

}  // namespace kv::hostlib
