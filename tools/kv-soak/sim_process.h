// kv-sim as a child process on its own pseudo-terminal, in a process group
// of its own (a Ctrl-C at the soak's terminal is the soak's to handle).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvsoak {

class SimProcess {
  public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    // Starts `program` with `args` and waits (at most 5 s) for the terminal
    // path it prints. False and *error if none came.
    bool start(const std::string& program, const std::vector<std::string>& args, std::string* error);
    const std::string& port() const { return port_; }

    // SIGTERM, then the exit status (or -1 if it ended otherwise or had to
    // be killed).
    int stop();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string port_;
};

}  // namespace kvsoak
