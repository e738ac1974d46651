// The real kv-sim program, serving a simulated controller on a
// pseudo-terminal, with its frame log and its memory on exit kept in the
// test's scratch folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace kvpty {

class KvSimProcess {
  public:
    explicit KvSimProcess(std::string scratch) : scratch_(std::move(scratch)) {}
    ~KvSimProcess();
    KvSimProcess(const KvSimProcess&) = delete;
    KvSimProcess& operator=(const KvSimProcess&) = delete;

    // Starts kv-sim with `memory` as its initial memory (none if empty) and
    // the extra `options`, and waits for the terminal path it prints.
    // Returns false (and says why in error()) if none came.
    bool start(const std::string& memory, const std::vector<std::string>& options);

    // The slave side of the pseudo-terminal: the host's serial port.
    const std::string& port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& error() const { return error_; }

    // Every frame so far, as kv-sim logs them.
    std::string log() const;

    // Stops kv-sim with SIGTERM: its exit status (0 for a clean end), or -1.
    int stop();

    // The memory kv-sim saved when it stopped: every element that is not 0.
    std::string saved_memory() const;

  private:
    std::string scratch_;
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string port_;
    std::string error_;
};

}  // namespace kvpty
