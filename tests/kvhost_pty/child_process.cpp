/*
 * Starts child programs with their standard streams redirected, waits for them by polling, and
 * kills those that overstay. run() does the whole job: it opens files for the streams, calls
 * spawn(), polls until exit or deadline, and reads the output back. A caller that uses spawn()
 * directly owns the pid and must see it reaped, by wait_exit() or, after StillRunning, by
 * kill_and_reap(). The only shared state is the counter that keeps the file names of separate runs
 * apart.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "scratch_dir.h"

namespace kvpty {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::string& program, const std::vector<std::string>& args, int stdout_fd, int stderr_fd,
            int stdin_fd) {
    // The array is built before fork so that the child need not allocate: in a threaded process
    // another thread may have held the heap lock at that moment. The pointers refer to the
    // caller's strings, which the child has in its own copy of memory.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // Covers the parent and a failed fork (-1) alike.
    if (pid != 0) {
        return pid;
    }
    // The child: dies with the test process, even if that one is killed
    // before it could clean up; and if the parent is already gone, at once.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; the changed parent
    // pid is the only sign of it.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    // Close-on-exec applies to this descriptor but not to the copies dup2 makes, so the program
    // starts with just the three standard streams from here.
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ::dup2(stdin_fd >= 0 ? stdin_fd : null_fd, STDIN_FILENO);
    ::dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    ::dup2(stderr_fd >= 0 ? stderr_fd : null_fd, STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

int wait_exit(pid_t pid, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0) {
            return -1;
        }
        // Checked after waitpid, so a child that has already ended is reported even with a limit
        // of zero.
        if (Clock::now() >= deadline) {
            return StillRunning;
        }
        std::this_thread::sleep_for(Milliseconds(2));
    }
}

void kill_and_reap(pid_t pid) {
    // kill() with 0 or -1 would signal a whole process group or every process it may reach, so a
    // failed spawn's pid must stop here.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

RunResult run(const std::string& program, const std::vector<std::string>& args, Milliseconds limit,
              const std::string& scratch, const std::string* input) {
    // Atomic, so runs on several threads get different names: run0.out, run1.out and so on.
    static std::atomic<unsigned> serial{0};
    const std::string stem = scratch + "/run" + std::to_string(serial++);
    const std::string out_path = stem + ".out";
    const std::string err_path = stem + ".err";
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int in_fd = -1;
    if (input != nullptr) {
        const std::string in_path = stem + ".in";
        write_file(in_path, *input);
        in_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    RunResult result;
    const auto start = Clock::now();
    const pid_t pid = (out_fd >= 0 && err_fd >= 0) ? spawn(program, args, out_fd, err_fd, in_fd) : -1;
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    if (pid < 0) {
        result.err = "could not start " + program;
        return result;
    }
    int status = 0;
    const auto deadline = start + limit;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() >= deadline) {
            result.timed_out = true;
            // exit_code keeps its initial -1, and whatever the child wrote before the kill is
            // still read below.
            kill_and_reap(pid);
            break;
        }
        std::this_thread::sleep_for(Milliseconds(2));
    }
    result.elapsed = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
    // Read only after the child has ended. With files instead of pipes, a child with much output
    // cannot block on a full pipe while the loop above just waits.
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

}  // namespace kvpty
