// A pseudo-terminal whose slave the host library opens as its serial port;
// the benchmark holds the master, silent unless it writes.
#pragma once

#include <cstdint>
#include <string>

namespace kv::bench {

class PtyPort {
  public:
    PtyPort();
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // False, with the reason in error(), when the pty or the port did not open.
    bool opened() const { return handle_ != 0; }
    const std::string& error() const { return error_; }
    uint32_t handle() const { return handle_; }

    // The controller's side of the line: these bytes arrive at the port.
    bool write_peer(const std::string& bytes) const;

  private:
    int master_ = -1;
    uint32_t handle_ = 0;
    std::string error_;
};

}  // namespace kv::bench
