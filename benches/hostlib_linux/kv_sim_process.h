// kv-sim started as a child process for one benchmark: the simulated
// controller on a pseudo-terminal, paced in real time, and the host
// library's port opened on it.
#pragma once

#include <cstdint>
#include <string>

#include "client/sim_process.h"

namespace kv::bench {

class KvSimProcess {
  public:
    // Starts `program` and opens the terminal it prints, configured at
    // `baud`.
    KvSimProcess(const char* program, uint32_t baud);
    // Closes the port, then stops the child.
    ~KvSimProcess();
    KvSimProcess(const KvSimProcess&) = delete;
    KvSimProcess& operator=(const KvSimProcess&) = delete;

    bool opened() const { return handle_ != 0; }
    const std::string& error() const { return error_; }
    uint32_t handle() const { return handle_; }

  private:
    kvclient::SimProcess sim_;
    uint32_t handle_ = 0;
    std::string error_;
};

}  // namespace kv::bench
