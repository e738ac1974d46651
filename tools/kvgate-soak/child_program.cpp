/*
 * Runs one program at a time as a child in its own process group, its output appended to a file,
 * and records how it ended. start() forks; running() and stop() reap the child and hand its status
 * to collect(). Once ended_ is set the process id is not signalled again, since the system may
 * have given it to another process.
 */
#include "child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kvgatesoak {

ChildProgram::~ChildProgram() {
    if (pid_ > 0 && !ended_) stop(SIGKILL, std::chrono::milliseconds(2000));
}

// True means only that the fork worked: a program that cannot be executed shows up later as exit
// status 127.
bool ChildProgram::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& output) {
    if (pid_ > 0 && !ended_) stop(SIGKILL, std::chrono::milliseconds(2000));
    pid_ = -1;
    ended_ = false;
    exit_status_ = -1;
    end_signal_ = 0;
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) {
        error_ = "cannot open " + output + ": " + std::strerror(errno);
        return false;
    }
    // Built before the fork because allocating memory in the child is not safe if other threads
    // exist. argv points into `words`, which must stay unchanged.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = std::string("cannot fork: ") + std::strerror(errno);
        ::close(out);
        return false;
    }
    if (pid == 0) {
        // Only calls that are safe between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before the death signal was set up would never trigger it.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(out);
    pid_ = pid;
    return true;
}

// Sets one of the two; the other keeps its value from start(), -1 or 0.
void ChildProgram::collect(int status) {
    ended_ = true;
    if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
}

bool ChildProgram::running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        collect(status);
        return false;
    }
    return true;
}

void ChildProgram::send(int signal) {
    if (pid_ > 0 && !ended_) ::kill(pid_, signal);
}

// True if the child ended within `limit` or earlier, false once SIGKILL was sent.
bool ChildProgram::stop(int signal, std::chrono::milliseconds limit) {
    if (pid_ <= 0 || ended_) return true;
    ::kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Without the retry, an interrupted wait would leave status 0, recorded as a normal exit.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    collect(status);
    return false;
}

}  // namespace kvgatesoak
