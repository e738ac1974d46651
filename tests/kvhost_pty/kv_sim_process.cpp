/*
 * Runs kv-sim as a child process and talks to it through a pipe, signals and files. start() reads
 * the terminal path from the child's stdout, stop() ends it with SIGTERM, and the destructor
 * cleans up if a test leaves early. The frame log and saved memory are files in the scratch
 * folder, so both can still be read after the child has gone.
 */
#include "kv_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "scratch_dir.h"

namespace kvpty {

namespace {

// kv-sim prints its path at once; a loaded machine may still be slow.
constexpr Milliseconds StartLimit{5000};
constexpr Milliseconds StopLimit{3000};

}  // namespace

KvSimProcess::~KvSimProcess() {
    kill_and_reap(pid_);
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

bool KvSimProcess::start(const std::string& memory, const std::vector<std::string>& options) {
    std::vector<std::string> args{"--log", scratch_ + "/frames.log", "--save", scratch_ + "/saved.txt"};
    if (!memory.empty()) {
        const std::string memory_path = scratch_ + "/memory.txt";
        if (!write_file(memory_path, memory)) {
            error_ = "cannot write " + memory_path;
            return false;
        }
        args.insert(args.end(), {"--memory", memory_path});
    }
    args.insert(args.end(), options.begin(), options.end());

    int pipe_fds[2];
    // With close-on-exec, and the parent's write end closed after the spawn, no stray copy keeps
    // the pipe open: read() then sees end of file when kv-sim dies.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    pid_ = spawn(KV_SIM_PROGRAM, args, pipe_fds[1], -1);
    ::close(pipe_fds[1]);
    stdout_fd_ = pipe_fds[0];
    if (pid_ < 0) {
        error_ = "cannot start " KV_SIM_PROGRAM;
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{stdout_fd_, POLLIN, 0};
        // Short waits let the loop recheck the deadline. A hangup also wakes poll, so an early
        // exit is reported at once by the read below, not after 5 s.
        if (::poll(&fd, 1, 20) <= 0) {
            continue;
        }
        char ch = 0;
        if (::read(stdout_fd_, &ch, 1) != 1) {
            error_ = "kv-sim ended without printing its terminal; its log: " + log();
            return false;
        }
        if (ch == '\n') {
            port_ = line;
            return true;
        }
        line.push_back(ch);
    }
    error_ = "kv-sim printed no terminal path within 5 s";
    return false;
}

std::string KvSimProcess::log() const {
    return read_file(scratch_ + "/frames.log");
}

int KvSimProcess::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    const int status = wait_exit(pid_, StopLimit);
    // The caller still gets StillRunning after the kill, not the killed process's own status.
    if (status == StillRunning) {
        kill_and_reap(pid_);
    }
    // Forgetting the pid makes a second stop() return -1 instead of signalling a number the system
    // may have reused.
    pid_ = -1;
    return status;
}

std::string KvSimProcess::saved_memory() const {
    return read_file(scratch_ + "/saved.txt");
}

}  // namespace kvpty
