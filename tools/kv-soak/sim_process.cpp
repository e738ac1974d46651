/*
 * Forks and executes the simulator with its standard output on a pipe, and reads the first line
 * from it as the port path. start() comes first, then port(), then stop(); the destructor covers
 * each path on which stop() was not reached.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kvsoak {
namespace {

using Clock = std::chrono::steady_clock;

// The exit status within `limit`, -1 for a signal, -2 if still running.
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    // Tests before it sleeps, then about every 10 ms; a successful waitpid() also reaps the child.
    do {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return -2;
}

}  // namespace

SimProcess::~SimProcess() {
    // stop() resets pid_ to -1, so a process already reaped is not signalled again.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

bool SimProcess::start(const std::string& program, const std::vector<std::string>& args, std::string* error) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2() makes on
    // standard output does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return *error = "pipe failed", false;
    // Built before the fork, so the child need not allocate memory.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the soak
        ::dup2(fds[1], STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that exits early gives end of file, and the loop
    // stops at once instead of waiting 5 s.
    out_ = fds[0];
    if (pid_ < 0) return *error = "fork failed", false;

    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0) continue;
        char ch = 0;
        // One byte at a time, so nothing after the newline is consumed.
        if (::read(out_, &ch, 1) != 1) break;
        if (ch == '\n') {
            port_ = line;
            return true;
        }
        line.push_back(ch);
    }
    *error = program + " printed no terminal path";
    return false;
}

int SimProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = wait_for(pid_, std::chrono::seconds(3));
    if (status == -2) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        status = -1;
    }
    pid_ = -1;
    return status;
}

}  // namespace kvsoak
