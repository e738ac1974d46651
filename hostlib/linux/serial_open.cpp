#include "hostlib/linux/serial_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "hostlib/linux/last_error.h"
#include "hostlib/linux/serial_settings.h"

namespace kv::hostlib {
namespace {

constexpr int NotFoundErrors[] = {ENOENT, ENOTDIR, ENODEV, ENXIO};
constexpr int PermissionErrors[] = {EACCES, EPERM, EROFS};

template <size_t N>
bool one_of(int error, const int (&list)[N]) {
    for (int entry : list) {
        if (entry == error) {
            return true;
        }
    }
    return false;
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
        set_last_error("serial device in use by another program: %s", path);
        return PELKOR_PERMISSION;
    }
    if (error == EISDIR) {
        set_last_error("not a serial device (not a terminal): %s", path);
        return PELKOR_NOT_FOUND;
    }
    set_last_error("cannot open %s: %s", path, errno_text(error));
    return PELKOR_IO_ERROR;
}

}  // namespace

int32_t open_serial_port(const char* path, const PelkorPortSettings& settings,
                         std::unique_ptr<SerialPort>& port) {
    const CommConfig config = config_from_settings(settings);
    switch (check_config(config)) {
        case ConfigCheck::BadRate:
            set_last_error("unsupported baud rate %u for %s (300 to 115200, standard rates only)",
                           settings.baud_rate, path);
            return PELKOR_BAD_RATE;
        case ConfigCheck::BadFraming:
            set_last_error(
                "unsupported settings for %s: %s (7 or 8 data bits, parity 'N', 'E' or 'O', 1 or 2 "
                "stop bits)",
                path, FramingText(config).text);
            return PELKOR_BAD_SETTINGS;
        case ConfigCheck::Ok:
            break;
    }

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
        close(fd);
        if (error == EWOULDBLOCK) {
            set_last_error("serial device in use by another program: %s", path);
            return PELKOR_PERMISSION;
        }
        set_last_error("cannot lock %s: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }
    port.reset(new SerialPort(fd, path));  // owns fd from here on
    if (ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        port.reset();
        set_last_error("cannot take %s for exclusive use: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }

    int error = 0;
    switch (port->apply(config, false, error)) {
        case ApplyOutcome::Applied:
            break;
        case ApplyOutcome::RateRefused:
            port.reset();
            set_last_error("%s does not take %u baud", path, settings.baud_rate);
            return PELKOR_BAD_RATE;
        case ApplyOutcome::FramingRefused:
            port.reset();
            set_last_error("%s does not take %s", path, FramingText(config).text);
            return PELKOR_BAD_SETTINGS;
        case ApplyOutcome::SystemError:
            port.reset();
            set_last_error("cannot set up %s: %s", path, errno_text(error));
            return PELKOR_IO_ERROR;
    }
    // Whatever arrived or was queued before the host took the port is not
    // part of its conversation.
    if (tcflush(fd, TCIOFLUSH) != 0) {
        error = errno;
        port.reset();
        set_last_error("cannot flush %s: %s", path, errno_text(error));
        return PELKOR_IO_ERROR;
    }
    return PELKOR_OK;
}

}  // namespace kv::hostlib
