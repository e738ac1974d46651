#include "client/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace kvclient {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string read_text(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the symlink at `path` leads to, or "" when it is none.
std::string link_target(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n > 0 && static_cast<size_t>(n) < sizeof buffer ? std::string(buffer, static_cast<size_t>(n))
                                                           : std::string();
}

int exit_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// kv-sim's argument list: the program, the files named, the other options.
std::vector<std::string> arguments_of(const SimStart& how) {
    std::vector<std::string> args{how.program};
    const std::pair<const char*, const std::string*> files[] = {{"--memory", &how.memory_file},
                                                                {"--log", &how.log_file},
                                                                {"--save", &how.save_file},
                                                                {"--link", &how.link}};
    for (const auto& [option, path] : files) {
        if (!path->empty()) {
            args.insert(args.end(), {option, *path});
        }
    }
    args.insert(args.end(), how.options.begin(), how.options.end());
    return args;
}

// The child, between fork and exec: only calls that are safe there (the
// parent may have other threads). Never returns.
[[noreturn]] void become_kv_sim(const char* program, char* const* argv, pid_t parent, int output, int errors,
                                int input) {
    // Killed when the parent's thread that started it ends, even if the
    // parent is killed before it could clean up; at once if the parent is
    // already gone.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
        ::_exit(127);
    }
    // A group of its own: the signals of the caller's terminal (Ctrl-C,
    // Ctrl-Z) are the caller's to handle.
    ::setpgid(0, 0);
    // A signal the caller had blocked would stay blocked across exec and
    // keep SIGTERM from ending kv-sim.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    if (errors >= 0) {
        ::dup2(errors, STDERR_FILENO);
    }
    ::execv(program, argv);
    ::_exit(127);
}

}  // namespace

SimProcess::~SimProcess() {
    stop();
}

bool SimProcess::start(const SimStart& how) {
    stop();
    how_ = how;
    terminal_.clear();
    link_ = how.link;
    error_.clear();

    std::vector<std::string> args = arguments_of(how);
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error_ = "cannot make a pipe for kv-sim's output";
        return false;
    }
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int errors_fd = how.errors_file.empty() ? -1
                                                  : ::open(how.errors_file.c_str(),
                                                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || (!how.errors_file.empty() && errors_fd < 0)) {
        error_ = input < 0 ? "cannot open /dev/null" : "cannot write " + how.errors_file;
        for (int fd : {pipe_fds[0], pipe_fds[1], input, errors_fd}) {
            if (fd >= 0) ::close(fd);
        }
        return false;
    }

    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        become_kv_sim(how.program.c_str(), argv.data(), parent, pipe_fds[1], errors_fd, input);
    }
    for (int fd : {pipe_fds[1], input, errors_fd}) {
        if (fd >= 0) ::close(fd);
    }
    output_ = pipe_fds[0];
    if (pid_ < 0) {
        close_output();
        error_ = "cannot start " + how.program;
        return false;
    }
    // Also from this side, so that the group is there before anyone signals
    // it; fails harmlessly once the child has done it and called exec.
    ::setpgid(pid_, pid_);

    const auto deadline = Clock::now() + how.start_limit;
    std::string line;
    bool ended = false;
    while (terminal_.empty() && !ended && Clock::now() < deadline) {
        pollfd ready{output_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 20);
        if (polled <= 0) {
            continue;  // the time ran on, or a signal came
        }
        char ch = 0;
        const ssize_t got = ::read(output_, &ch, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got != 1) {
            ended = true;
        } else if (ch == '\n') {
            terminal_ = line;
        } else {
            line.push_back(ch);
        }
    }
    if (terminal_.empty()) {
        const std::string said = errors();
        error_ =
            (ended ? "kv-sim ended before it printed its terminal"
                   : "kv-sim printed no terminal within " + std::to_string(how.start_limit.count()) + " ms") +
            (said.empty() ? std::string() : ": " + said.substr(0, said.find('\n')));
        return false;
    }
    // kv-sim makes the link before it prints the terminal; a link that does
    // not lead there is someone else's.
    while (!link_.empty() && link_target(link_) != terminal_) {
        if (Clock::now() >= deadline) {
            error_ = "the link " + link_ + " does not lead to kv-sim's terminal " + terminal_;
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

int SimProcess::stop(int signal, milliseconds limit) {
    if (pid_ <= 0) {
        close_output();
        return -1;
    }
    ::kill(pid_, signal);
    int status = wait_exit(limit);
    if (status == StillRunning) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status = -1;
    }
    close_output();
    return status;
}

int SimProcess::wait_exit(milliseconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
        if (reaped == pid_) {
            pid_ = -1;
            return exit_status(status);
        }
        if (reaped < 0 && errno != EINTR) {
            pid_ = -1;  // collected elsewhere: nothing left to wait for
            return -1;
        }
        if (Clock::now() >= deadline) {
            return StillRunning;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
}

std::string SimProcess::frame_log() const {
    return read_text(how_.log_file);
}

std::string SimProcess::saved_memory() const {
    return read_text(how_.save_file);
}

std::string SimProcess::errors() const {
    return read_text(how_.errors_file);
}

void SimProcess::close_output() {
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

}  // namespace kvclient
