// The Linux end of a serial line for testing a Windows program under Wine:
// makes a pseudo-terminal, writes the path of its far end (to be linked as
// a Wine COM port) into PATH_FILE, and answers every line it receives with
// the rate and stop bits set on the line at that moment:
//   "<rate> <stop bits> <line without CR LF>\r\n"
// A few lines are commands that test the line itself:
//   "GAP"          the report ends with " <ms>", the time since the line
//                  before it ended (a break between the two shows there);
//   "TRICKLE <n>"  sends n letters one at a time, 20 ms apart, then CR LF;
//   "BURST <n>"    sends n letters at once, then CR LF;
//   "HANGUP <ms>"  reports, then hangs up (removes LINK and closes the
//                  terminal, as a pulled USB adapter does), waits ms and
//                  makes a new terminal, linked at LINK when given.
//
//   pty_peer PATH_FILE [IDLE_SECONDS [LINK]]
//
// It ends after IDLE_SECONDS (default 30) without a byte.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

struct Terminal {
    int master = -1;
    int far = -1;  // held open, so the line stays up between the Windows program's opens
    std::string far_end;
};

bool make_terminal(Terminal& terminal) {
    terminal.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) {
        std::perror("pty_peer: posix_openpt");
        return false;
    }
    terminal.far_end = ptsname(terminal.master);
    // A raw line, like a UART's, has no line discipline.
    terminal.far = open(terminal.far_end.c_str(), O_RDWR | O_NOCTTY);
    termios line{};
    if (terminal.far < 0 || tcgetattr(terminal.far, &line) != 0) {
        std::perror("pty_peer: far end");
        return false;
    }
    cfmakeraw(&line);
    tcsetattr(terminal.far, TCSANOW, &line);
    return true;
}

bool publish(const Terminal& terminal, const char* path_file, const char* link) {
    const std::string partial = std::string(path_file) + ".partial";
    FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr || std::fprintf(file, "%s\n", terminal.far_end.c_str()) < 0 ||
        std::fclose(file) != 0 || std::rename(partial.c_str(), path_file) != 0) {
        std::perror("pty_peer: path file");
        return false;
    }
    if (link != nullptr) {
        // Replaced in one step: the link never points nowhere.
        const std::string fresh = std::string(link) + ".new";
        unlink(fresh.c_str());
        if (symlink(terminal.far_end.c_str(), fresh.c_str()) != 0 || std::rename(fresh.c_str(), link) != 0) {
            std::perror("pty_peer: link");
            return false;
        }
    }
    return true;
}

using Clock = std::chrono::steady_clock;

long milliseconds_since(Clock::time_point then) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

std::string letters(unsigned long count) {
    std::string text;
    for (unsigned long index = 0; index < count; ++index) {
        text += static_cast<char>('a' + index % 26);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH_FILE [IDLE_SECONDS [LINK]]\n", argv[0]);
        return 2;
    }
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const char* link = argc > 3 ? argv[3] : nullptr;
    Terminal terminal;
    if (!make_terminal(terminal) || !publish(terminal, argv[1], link)) {
        return 1;
    }

    std::string received;
    Clock::time_point previous_line = Clock::now();
    for (;;) {
        pollfd wait{terminal.master, POLLIN, 0};
        const int ready = poll(&wait, 1, idle_seconds * 1000);
        if (ready == 0) {
            std::fprintf(stderr, "pty_peer: idle for %d s, ending\n", idle_seconds);
            return 0;
        }
        char buffer[256];
        const ssize_t count = ready > 0 ? read(terminal.master, buffer, sizeof buffer) : -1;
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
            const long gap_ms = milliseconds_since(previous_line);
            previous_line = Clock::now();
            // The master side reads the settings the far end's user made.
            termios now{};
            tcgetattr(terminal.master, &now);
            std::string text = received.substr(0, received.size() - 1);
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            received.clear();
            std::string reply = std::to_string(bits_per_second(cfgetospeed(&now))) + " " +
                                ((now.c_cflag & CSTOPB) != 0 ? "2" : "1") + " " + text;
            if (text == "GAP") {
                reply += " " + std::to_string(gap_ms);
            }
            reply += "\r\n";
            std::fprintf(stderr, "pty_peer: %.60s\n", reply.c_str());
            if (!write_all(terminal.master, reply)) {
                std::perror("pty_peer: write");
                return 1;
            }
            if (text.rfind("TRICKLE ", 0) == 0) {
                for (const char letter : letters(std::strtoul(text.c_str() + 8, nullptr, 10))) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    write_all(terminal.master, std::string(1, letter));
                }
                write_all(terminal.master, "\r\n");
            } else if (text.rfind("BURST ", 0) == 0) {
                write_all(terminal.master, letters(std::strtoul(text.c_str() + 6, nullptr, 10)) + "\r\n");
            } else if (text.rfind("HANGUP ", 0) == 0) {
                // Let the report reach the other side before the line goes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Gone with its name, as a pulled adapter's port is: a
                // stale link could meet another program's new terminal.
                if (link != nullptr) {
                    unlink(link);
                }
                close(terminal.far);
                close(terminal.master);
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::strtoul(text.c_str() + 7, nullptr, 10)));
                if (!make_terminal(terminal) || !publish(terminal, argv[1], link)) {
                    return 1;
                }
                std::fprintf(stderr, "pty_peer: back as %s\n", terminal.far_end.c_str());
                break;  // the rest of what arrived went with the old line
            }
        }
    }
}
