#include "hostlib/linux/serial_port.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <utility>

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/monotonic_clock.h"
#include "hostlib/linux/serial_settings.h"

namespace kv::hostlib {
namespace {

// The longest a read waits for a byte on a quiet line. Long enough that a
// receive loop costs next to no CPU, short enough that the caller's own
// time-out stays accurate to a few milliseconds. A receive on a line that
// has hung up waits as long before it fails, so it costs no more.
constexpr uint64_t ReadWaitNs = 2 * NanosPerMilli;

// A device that has gone is looked for again no more often than this.
constexpr uint64_t ReopenIntervalNs = 500 * NanosPerMilli;

// The default break: two characters of 10 bits at the port's current rate
// (33 ms at the driver's 600-baud break rate), at least 2 ms, which is
// longer than a character at any rate the controller may listen at.
constexpr uint64_t BreakBits = 2 * 10;
constexpr uint64_t MinBreakNs = 2 * NanosPerMilli;
// When the current rate cannot be read: the slowest rate the library sets.
constexpr uint32_t SlowestBaud = 300;

// COMM_Flush selectors: 0 drops what was received and not yet read, 1 drops
// what was written and not yet sent.
constexpr int FlushQueues[] = {TCIFLUSH, TCOFLUSH};

// What a terminal answers once its device has gone: a pulled USB adapter
// or a pseudo-terminal whose master was closed.
constexpr int HangUpErrors[] = {EIO, ENXIO, ENODEV};

bool is_hang_up(int error) {
    for (int entry : HangUpErrors) {
        if (entry == error) {
            return true;
        }
    }
    return false;
}

}  // namespace

SerialPort::SerialPort(const SerialDevice& device, std::string path, const PelkorPortSettings& settings)
    : device_(device), path_(std::move(path)), settings_(settings) {}

SerialPort::~SerialPort() {
    release_serial_device(device_);
}

int32_t SerialPort::fail(const char* what, int error) {
    if (error == 0) {
        error = EIO;
    }
    if (is_hang_up(error)) {
        return hung_up();
    }
    set_last_error("%s failed on %s: %s", what, path_.c_str(), errno_text(error));
    return error;
}

int32_t SerialPort::hung_up() {
    if (!hung_up_.exchange(true)) {
        // The lock goes with the device: the same device node back must
        // not find it held by this dead descriptor.
        flock(device_.fd, LOCK_UN);
        std::lock_guard<std::mutex> lock(reopen_mutex_);
        next_reopen_ns_ = monotonic_ns() + ReopenIntervalNs;
    }
    set_last_error("%s hung up (the device has gone)", path_.c_str());
    return EIO;
}

bool SerialPort::present() {
    if (!hung_up_.load()) {
        return true;
    }
    std::lock_guard<std::mutex> lock(reopen_mutex_);
    if (!hung_up_.load()) {
        return true;  // another thread has reopened it
    }
    const uint64_t now = monotonic_ns();
    if (now < next_reopen_ns_) {
        set_last_error("%s hung up (the device has gone)", path_.c_str());
        return false;
    }
    next_reopen_ns_ = now + ReopenIntervalNs;
    SerialDevice fresh;
    const int32_t opened = open_serial_device(path_.c_str(), config_from_settings(settings_), fresh);
    if (opened != PELKOR_OK) {
        if (opened == PELKOR_NOT_FOUND) {
            set_last_error("%s hung up (the device has gone)", path_.c_str());
        } else {
            char reason[192];
            std::snprintf(reason, sizeof reason, "%s", last_error());
            set_last_error("%s hung up (the device has gone); reopening it failed: %s", path_.c_str(),
                           reason);
        }
        return false;
    }
    if (dup2(fresh.fd, device_.fd) < 0) {
        const int error = errno;
        release_serial_device(fresh);
        set_last_error("%s hung up; reopening it failed: %s", path_.c_str(), errno_text(error));
        return false;
    }
    close(fresh.fd);
    device_.pseudo_terminal = fresh.pseudo_terminal;
    device_.before = fresh.before;
    device_.low_latency_set = fresh.low_latency_set;
    drop_buffer_.store(true);
    reopened_.fetch_add(1);
    hung_up_.store(false);
    return true;
}

int32_t SerialPort::condition(uint32_t& reopened) {
    reopened = reopened_.load();
    return hung_up_.load() ? PELKOR_HUNG_UP : PELKOR_OK;
}

int32_t SerialPort::get_config(CommConfig& config) {
    if (!present()) {
        return EIO;
    }
    termios t{};
    if (tcgetattr(device_.fd, &t) != 0) {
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
    if (!present()) {
        return EIO;
    }
    bool pseudo_terminal = false;
    {
        std::lock_guard<std::mutex> lock(reopen_mutex_);
        pseudo_terminal = device_.pseudo_terminal;
    }
    int error = 0;
    switch (apply_line(device_.fd, pseudo_terminal, config, true, error)) {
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

uint64_t SerialPort::break_hold_ns() {
    if (settings_.break_ms != 0) {
        return uint64_t{settings_.break_ms} * NanosPerMilli;
    }
    termios t{};
    CommConfig config{};
    const uint32_t baud =
        tcgetattr(device_.fd, &t) == 0 && config_from_termios(t, config) ? config.baud_rate : SlowestBaud;
    const uint64_t hold = BreakBits * 1'000'000'000u / baud;
    return hold > MinBreakNs ? hold : MinBreakNs;
}

void SerialPort::send_break() {
    if (!present()) {
        return;
    }
    const uint64_t start = monotonic_ns();
    const uint64_t hold = break_hold_ns();
    if (ioctl(device_.fd, TIOCSBRK) != 0) {
        const int error = errno;
        if (is_hang_up(error)) {
            hung_up();
            return;
        }
        // A device without a break (some USB adapters): the peer still sees
        // the line at the break rate for as long.
        sleep_until_ns(start + hold);
        return;
    }
    // Signals neither shorten nor stretch the hold.
    sleep_until_ns(start + hold);
    if (ioctl(device_.fd, TIOCCBRK) != 0) {
        fail("ending a break", errno);
    }
}

int32_t SerialPort::write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) {
    written = 0;
    if (!present()) {
        return EIO;
    }
    const int fd = device_.fd;
    const uint64_t deadline = monotonic_ns() + uint64_t{timeout_ms} * NanosPerMilli;
    while (written < length) {
        const ssize_t sent = ::write(fd, data + written, length - written);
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
        pollfd wait_for{fd, POLLOUT, 0};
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
    std::lock_guard<std::mutex> lock(read_mutex_);
    if (drop_buffer_.exchange(false)) {
        buffer_.clear();
    }
    int32_t result = 0;
    if (buffer_.empty()) {
        // Only a read that goes to the line can fail; one served from the
        // buffer needs no clock.
        const uint64_t start = monotonic_ns();
        result = present() ? fill() : EIO;
        if (result == EIO && hung_up_.load()) {
            // A dead line fails at the pace of a quiet one, so the driver's
            // receive loop, which polls on until its time-out, does not spin.
            sleep_until_ns(start + ReadWaitNs);
            return result;
        }
    }
    received = buffer_.take(data, size);
    return result;
}

int32_t SerialPort::fill() {
    const int fd = device_.fd;
    // The receiver is faster than the line, so the buffer is usually empty
    // because nothing more has arrived yet: then waiting first saves a read
    // that would find nothing (the wait returns at once when something has
    // come). When bytes piled up while the host was busy, reading first
    // saves the wait, until a read finds nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!read_first_) {
            pollfd wait_for{fd, POLLIN, 0};
            const timespec wait = to_timespec(ReadWaitNs);
            const int ready = ppoll(&wait_for, 1, &wait, nullptr);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                return 0;  // quiet line: the caller polls again
            }
            if (ready < 0) {
                return fail("waiting to read", errno);
            }
            // Readable, or hung up or failed: the read tells which.
        }
        const ssize_t got = ::read(fd, buffer_.space(), ReadBuffer::capacity);
        if (got > 0) {
            read_first_ = got > 1;
            buffer_.filled(static_cast<uint32_t>(got));
            return 0;
        }
        if (got == 0) {
            // A terminal in this mode reads 0 bytes only after a hang-up.
            return hung_up();
        }
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            return fail("reading", error);
        }
        if (!read_first_) {
            return 0;  // woken, but nothing to read after all
        }
        read_first_ = false;  // nothing was waiting: wait first from now on
    }
    return 0;
}

int32_t SerialPort::flush(int32_t selector) {
    if (selector < 0 || selector >= static_cast<int32_t>(std::size(FlushQueues))) {
        set_last_error("unknown flush selector %d for %s", selector, path_.c_str());
        return EINVAL;
    }
    if (selector == 0) {
        std::lock_guard<std::mutex> lock(read_mutex_);
        buffer_.clear();
    }
    if (!present()) {
        return EIO;
    }
    if (tcflush(device_.fd, FlushQueues[selector]) != 0) {
        return fail("flushing", errno);
    }
    return 0;
}

}  // namespace kv::hostlib
