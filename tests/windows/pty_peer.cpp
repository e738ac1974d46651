// The Linux end of a serial line for testing a Windows program under Wine:
// makes a pseudo-terminal, writes the path of its far end (to be linked as
// a Wine COM port) into PATH_FILE, and answers every line it receives with
// the rate and stop bits set on the line at that moment:
//   "<rate> <stop bits> <line without CR LF>\r\n"
//
//   pty_peer PATH_FILE [IDLE_SECONDS]
//
// It ends after IDLE_SECONDS (default 30) without a byte.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Rate {
    speed_t code;
    unsigned bits_per_second;
};
constexpr Rate rates[] = {{B300, 300},     {B600, 600},      {B1200, 1200},   {B2400, 2400},
                          {B4800, 4800},   {B9600, 9600},    {B19200, 19200}, {B38400, 38400},
                          {B57600, 57600}, {B115200, 115200}};

unsigned bits_per_second(speed_t code) {
    for (const Rate& rate : rates) {
        if (rate.code == code) {
            return rate.bits_per_second;
        }
    }
    return 0;
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        done += count > 0 ? static_cast<size_t>(count) : 0;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH_FILE [IDLE_SECONDS]\n", argv[0]);
        return 2;
    }
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty_peer: posix_openpt");
        return 1;
    }
    const std::string far_end = ptsname(master);
    // Holding the far end open keeps the line up between the Windows
    // program's opens; a raw line, like a UART's, has no line discipline.
    const int far = open(far_end.c_str(), O_RDWR | O_NOCTTY);
    termios line{};
    if (far < 0 || tcgetattr(far, &line) != 0) {
        std::perror("pty_peer: far end");
        return 1;
    }
    cfmakeraw(&line);
    tcsetattr(far, TCSANOW, &line);

    const std::string partial = std::string(argv[1]) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr || std::fprintf(file, "%s\n", far_end.c_str()) < 0 || std::fclose(file) != 0 ||
        std::rename(partial.c_str(), argv[1]) != 0) {
        std::perror("pty_peer: path file");
        return 1;
    }

    std::string received;
    for (;;) {
        pollfd wait{master, POLLIN, 0};
        const int ready = poll(&wait, 1, idle_seconds * 1000);
        if (ready == 0) {
            std::fprintf(stderr, "pty_peer: idle for %d s, ending\n", idle_seconds);
            return 0;
        }
        char buffer[256];
        const ssize_t count = ready > 0 ? read(master, buffer, sizeof buffer) : -1;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            std::perror("pty_peer: read");
            return 1;
        }
        for (ssize_t index = 0; index < count; ++index) {
            received += buffer[index];
            if (buffer[index] != '\n') {
                continue;
            }
            // The master side reads the settings the far end's user made.
            termios now{};
            tcgetattr(master, &now);
            std::string text = received.substr(0, received.size() - 1);
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            const std::string reply = std::to_string(bits_per_second(cfgetospeed(&now))) + " " +
                                      ((now.c_cflag & CSTOPB) != 0 ? "2" : "1") + " " + text + "\r\n";
            std::fprintf(stderr, "pty_peer: %.60s\n", reply.c_str());
            if (!write_all(master, reply)) {
                std::perror("pty_peer: write");
                return 1;
            }
            received.clear();
        }
    }
}
