// The real kv-sim program, started by the client library's starter, with
// its frame log, its memory on exit and its standard error kept in the
// test's scratch folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "client/sim_process.h"

namespace kvpty {

class KvSimProcess {
  public:
    explicit KvSimProcess(std::string scratch) : scratch_(std::move(scratch)) {}

    // Starts kv-sim with `memory` as its initial memory (none if empty), the
    // extra `options` and, if not empty, `link` as a symlink to its
    // terminal, and waits for the terminal (and the link). Returns false
    // (and says why in error()) if it did not come up.
    bool start(const std::string& memory, const std::vector<std::string>& options,
               const std::string& link = std::string());

    // The host's serial port: the link if one was asked for, else the slave
    // side of the pseudo-terminal.
    const std::string& port() const { return sim_.port(); }
    pid_t pid() const { return sim_.pid(); }
    const std::string& error() const { return error_; }

    // Every frame so far, as kv-sim logs them.
    std::string log() const { return sim_.frame_log(); }

    // Stops kv-sim with SIGTERM: its exit status (0 for a clean end), or -1.
    int stop() { return sim_.stop(); }

    // The memory kv-sim saved when it stopped: every element that is not 0.
    std::string saved_memory() const { return sim_.saved_memory(); }

  private:
    std::string scratch_;
    kvclient::SimProcess sim_;
    std::string error_;
};

}  // namespace kvpty
