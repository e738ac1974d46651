// Child processes that cannot outlive the test: each is started with
// PR_SET_PDEATHSIG (killed if the test process dies) and is killed and
// reaped by its owner in every other case.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvpty {

using Milliseconds = std::chrono::milliseconds;

// fork and exec `program` with `args`; the child's stdout, stderr and stdin
// are the given file descriptors (-1: /dev/null). Returns the pid, or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdout_fd, int stderr_fd,
            int stdin_fd = -1);

// Waits for `pid` to exit within `limit`: its exit status once reaped, -1
// if it ended by a signal (reaped too), StillRunning if it did not end.
constexpr int StillRunning = -2;
int wait_exit(pid_t pid, Milliseconds limit);

// Kills `pid` with SIGKILL and reaps it.
void kill_and_reap(pid_t pid);

struct RunResult {
    int exit_code = -1;      // -1: killed at the limit, or ended by a signal
    bool timed_out = false;  // it was still running at the limit
    std::string out;
    std::string err;
    Milliseconds elapsed{0};
};

// Runs `program` to its end, at most `limit`; its output goes through files
// in `scratch` (a folder of the test's own), and `input` is its standard
// input (none: /dev/null).
RunResult run(const std::string& program, const std::vector<std::string>& args, Milliseconds limit,
              const std::string& scratch, const std::string* input = nullptr);

}  // namespace kvpty
