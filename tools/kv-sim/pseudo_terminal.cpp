/*
 * Creates a pseudo-terminal pair and holds both descriptors until destruction. open() comes first,
 * as the path and the host's rate exist only after it; when it fails midway, the destructor closes
 * whatever was already opened.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "baud_rates.h"

namespace kv::kvsim {
namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

bool PseudoTerminal::open(std::string* error) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return *error = failure("posix_openpt"), false;
    if (::grantpt(master_) != 0) return *error = failure("grantpt"), false;
    if (::unlockpt(master_) != 0) return *error = failure("unlockpt"), false;
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) return *error = failure("ptsname_r"), false;
    slave_path_ = name;
    // The slave can be opened only after grantpt() and unlockpt(). O_NOCTTY keeps it from becoming
    // kv-sim's controlling terminal.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return *error = failure("open slave"), false;

    // Raw, so that no line discipline echoes or rewrites the bytes before
    // the host sets its own terminal settings.
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) return *error = failure("tcgetattr"), false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) return *error = failure("tcsetattr"), false;

    // The serve loop reads until no byte is left, so a blocking master would stall it there. The
    // other flags are kept.
    int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        return *error = failure("fcntl"), false;
    return true;
}

// Terminal settings belong to the device, not the descriptor, so our own slave descriptor shows
// what the host has set.
uint32_t PseudoTerminal::host_baud() const {
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) return 0;
    return baud_of_speed(::cfgetospeed(&tio));
}

}  // namespace kv::kvsim
