// kv-sim started as a child process for one benchmark: the simulated
// controller on a pseudo-terminal, paced in real time, handing its reply
// bytes over by a delivery mode, and the host library's port opened on it.
#pragma once

#include <cstdint>
#include <string>

#include "client/sim_process.h"

namespace kv::bench {

class KvSimProcess {
  public:
    // Starts `program` (with --deliver `delivery`) and opens the terminal
    // it prints with libPelkor, configured at `baud`; with `open_port`
    // false only starts it (the caller opens path() itself).
    KvSimProcess(const char* program, uint32_t baud, const char* delivery = "byte", bool open_port = true);
    // Closes the port, then stops the child.
    ~KvSimProcess();
    KvSimProcess(const KvSimProcess&) = delete;
    KvSimProcess& operator=(const KvSimProcess&) = delete;

    bool opened() const { return handle_ != 0; }
    bool started() const { return !sim_.port().empty(); }
    const std::string& path() const { return sim_.port(); }
    const std::string& error() const { return error_; }
    uint32_t handle() const { return handle_; }

  private:
    kvclient::SimProcess sim_;
    uint32_t handle_ = 0;
    std::string error_;
};

}  // namespace kv::bench
