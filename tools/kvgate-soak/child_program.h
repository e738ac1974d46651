// A program the soak starts and stops: the broker and kvgate. Each runs in
// a process group of its own (a Ctrl-C at the soak's terminal is the
// soak's), with its output in a file, and is killed if the soak dies.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvgatesoak {

class ChildProgram {
  public:
    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts `program` with `arguments`, its standard output and error
    // appended to `output`. False with the reason in error() if it could
    // not be started.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& output);

    // Whether it still runs; once it has ended, ended() is true and
    // exit_status() / end_signal() tell how.
    bool running();
    bool ended() const { return ended_; }
    int exit_status() const { return exit_status_; }
    int end_signal() const { return end_signal_; }

    // Sends `signal` and waits at most `limit` for the end; then SIGKILL.
    // True if it ended within the limit.
    bool stop(int signal, std::chrono::milliseconds limit);
    void send(int signal);

    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

  private:
    void collect(int status);

    pid_t pid_ = -1;
    bool ended_ = false;
    int exit_status_ = -1, end_signal_ = 0;
    std::string error_;
};

}  // namespace kvgatesoak
