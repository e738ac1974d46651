// kv-sim, the controller simulator, started as a child process that serves
// a pseudo-terminal of its own: a controller on a real terminal for tests,
// benchmarks and soaks. kv-sim runs in a process group of its own (a Ctrl-C
// at the caller's terminal is the caller's to handle) and never outlives
// the caller: it is killed when the thread that started it ends, whatever
// the way, and stopped by the destructor otherwise.
//
// Linux only (fork, prctl, a pseudo-terminal): the target
// kvclient_sim_process, which the Windows build does not have.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvclient {

// How kv-sim is started. Each file named is given to kv-sim as the option
// of that name; none is needed.
struct SimStart {
    std::string program;               // the kv-sim program
    std::string memory_file;           // --memory: its memory at the start
    std::string log_file;              // --log: every frame, as kv-sim logs them
    std::string save_file;             // --save: its memory when it ends
    std::string link;                  // --link: a symlink to the terminal, a stable port for hosts
    std::string errors_file;           // its standard error, truncated; empty: the caller's own
    std::vector<std::string> options;  // any other options, as they stand
    // kv-sim prints its terminal at once; a loaded machine may still be slow.
    std::chrono::milliseconds start_limit{5000};
};

class SimProcess {
  public:
    // wait_exit()'s answer while kv-sim has not ended.
    static constexpr int StillRunning = -2;

    SimProcess() = default;
    // Stops kv-sim if it still runs, as stop() does.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts kv-sim and waits, at most start_limit, for the terminal path it
    // prints and, with a link, for the link to lead there. False, with the
    // reason in error(), if it did not come up; a kv-sim that ended by
    // itself is then left for wait_exit() to collect. A second start stops
    // the first kv-sim.
    bool start(const SimStart& how);

    // The terminal's path (the first line kv-sim printed), and the port a
    // host opens: the link if one was asked for, else the terminal.
    const std::string& terminal() const { return terminal_; }
    const std::string& port() const { return link_.empty() ? terminal_ : link_; }
    // kv-sim's process id while it has not been collected, else -1.
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

    // Sends `signal` (SIGTERM: kv-sim ends cleanly, saves its memory and
    // removes its link) and waits at most `limit`: kv-sim's exit status (0 a
    // clean end), or -1 if it ended by a signal, had to be killed at the
    // limit, or none was running.
    int stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

    // Waits at most `limit` for kv-sim to end by itself: its exit status, -1
    // if it ended by a signal (or none was running), StillRunning if not.
    int wait_exit(std::chrono::milliseconds limit);

    // The files named at the start, as they are now (empty: not named, or
    // not written yet).
    std::string frame_log() const;
    std::string saved_memory() const;
    std::string errors() const;

  private:
    void close_output();

    SimStart how_;
    pid_t pid_ = -1;
    int output_ = -1;  // kv-sim's standard output, read for its terminal's path
    std::string terminal_;
    std::string link_;
    std::string error_;
};

}  // namespace kvclient
