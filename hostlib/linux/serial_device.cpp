#include "hostlib/linux/serial_device.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "hostlib/linux/device_holder.h"
#include "hostlib/linux/last_error.h"
#include "hostlib/linux/serial_settings.h"
#include "vexon/pelkor_host.h"

namespace kv::hostlib {
namespace {

constexpr int NotFoundErrors[] = {ENOENT, ENOTDIR, ENODEV, ENXIO};
constexpr int PermissionErrors[] = {EACCES, EPERM, EROFS};

// Character-device majors of pseudo-terminal slaves: the legacy BSD ones
// and the 8 majors of Unix98 /dev/pts.
struct MajorRange {
    unsigned first;
    unsigned last;
};
constexpr MajorRange PseudoTerminalMajors[] = {{3, 3}, {136, 143}};

template <size_t N>
bool one_of(int error, const int (&list)[N]) {
    for (int entry : list) {
        if (entry == error) {
            return true;
        }
    }
    return false;
}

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

int32_t in_use(const char* path, int own_fd) {
    char holder[96];
    if (find_device_holder(path, own_fd, holder, sizeof holder)) {
        set_last_error("serial device in use by another program: %s (held by %s)", path, holder);
    } else {
        set_last_error("serial device in use by another program: %s", path);
    }
    return PELKOR_PERMISSION;
}

int32_t open_failed(const char* path, int error) {
    if (one_of(error, NotFoundErrors)) {
        set_last_error("no such serial device: %s", path);
        return PELKOR_NOT_FOUND;
    }
    if (one_of(error, PermissionErrors)) {
        set_last_error(
            "permission denied opening %s: the user needs read and write access to it (on most "
            "systems, membership of the dialout group)",
            path);
        return PELKOR_PERMISSION;
    }
    if (error == EBUSY) {
        return in_use(path, -1);
    }
    if (error == EISDIR) {
        set_last_error("not a serial device (not a terminal): %s", path);
        return PELKOR_NOT_FOUND;
    }
    set_last_error("cannot open %s: %s", path, errno_text(error));
    return PELKOR_IO_ERROR;
}

// A USB serial adapter holds received bytes for its latency timer unless
// the port asks for low latency; a UART, a pseudo-terminal or a driver
// without the request is left as it is.
bool ask_for_low_latency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0) {
        return false;
    }
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

void drop_low_latency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &serial);
    }
}

}  // namespace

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

ApplyOutcome apply_line(int fd, bool pseudo_terminal, const CommConfig& config, bool wait_for_output,
                        int& error) {
    error = 0;
    termios before{};
    if (tcgetattr(fd, &before) != 0) {
        error = errno;
        return ApplyOutcome::SystemError;
    }
    termios wanted = before;
    apply_config(config, wanted);
    // Waiting for the output to drain keeps bytes already queued from going
    // out at the new rate.
    error = set_attributes(fd, wait_for_output ? TCSADRAIN : TCSANOW, wanted);
    // tcsetattr succeeds when any part of the change was made, and glibc
    // reports EINVAL when none was (a pty asked for parity it already
    // dropped); only the read-back tells whether the device took the rate
    // and the framing.
    if (error != 0 && error != EINVAL) {
        return ApplyOutcome::SystemError;
    }
    error = 0;
    termios taken{};
    if (tcgetattr(fd, &taken) != 0) {
        error = errno;
        return ApplyOutcome::SystemError;
    }
    ApplyOutcome outcome = ApplyOutcome::Applied;
    if (!same_rate(wanted, taken)) {
        outcome = ApplyOutcome::RateRefused;
    } else if (!pseudo_terminal && !same_framing(wanted, taken)) {
        outcome = ApplyOutcome::FramingRefused;
    }
    if (outcome != ApplyOutcome::Applied) {
        set_attributes(fd, TCSANOW, before);
    }
    return outcome;
}

int32_t open_serial_device(const char* path, const CommConfig& config, SerialDevice& device) {
    device = SerialDevice{};
    // Not the controlling terminal, never blocking in open or in a read, and
    // not inherited by programs the host starts.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return open_failed(path, errno);
    }
    if (!isatty(fd)) {
        close(fd);
        set_last_error("not a serial device (not a terminal): %s", path);
        return PELKOR_NOT_FOUND;
    }
    // Two hosts on one port would take each other's replies. The lock
    // stops every program that takes it (root included); TIOCEXCL stops
    // any later open by a program without CAP_SYS_ADMIN.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            const int32_t result = in_use(path, fd);
            close(fd);
            return result;
        }
        close(fd);
        set_last_error("cannot lock %s: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }
    if (tcgetattr(fd, &device.before) != 0) {
        const int error = errno;
        close(fd);
        set_last_error("cannot read the settings of %s: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        close(fd);
        set_last_error("cannot take %s for exclusive use: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }
    device.fd = fd;
    device.pseudo_terminal = is_pseudo_terminal(fd);

    int error = 0;
    const ApplyOutcome outcome = apply_line(fd, device.pseudo_terminal, config, false, error);
    if (outcome != ApplyOutcome::Applied) {
        release_serial_device(device);
        switch (outcome) {
            case ApplyOutcome::RateRefused:
                set_last_error("%s does not take %u baud", path, config.baud_rate);
                return PELKOR_BAD_RATE;
            case ApplyOutcome::FramingRefused:
                set_last_error("%s does not take %s", path, FramingText(config).text);
                return PELKOR_BAD_SETTINGS;
            default:
                set_last_error("cannot set up %s: %s", path, errno_text(error));
                return PELKOR_IO_ERROR;
        }
    }
    device.low_latency_set = ask_for_low_latency(fd);
    // Whatever arrived or was queued before the host took the port is not
    // part of its conversation.
    if (tcflush(fd, TCIOFLUSH) != 0) {
        error = errno;
        release_serial_device(device);
        set_last_error("cannot flush %s: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }
    return PELKOR_OK;
}

void release_serial_device(SerialDevice& device) {
    if (device.fd < 0) {
        return;
    }
    if (device.low_latency_set) {
        drop_low_latency(device.fd);
    }
    // What the library wrote goes out at the rate it was written for, then
    // the port gets back what it had. A device that has gone refuses both.
    set_attributes(device.fd, TCSADRAIN, device.before);
    // The exclusive flag outlives this descriptor on a terminal that stays
    // open elsewhere; clear it so the next host can open the port.
    ioctl(device.fd, TIOCNXCL);
    close(device.fd);
    device.fd = -1;
}

}  // namespace kv::hostlib
