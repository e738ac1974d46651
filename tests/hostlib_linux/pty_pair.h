// A pseudo-terminal made by the test: the library opens the slave by its
// path, as it would a serial device, and the test plays the peer on the
// master. The master's termios calls act on the slave, so the test reads
// back the line settings the library made.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace kv::test {

class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master() const { return master_; }

    termios slave_termios() const;

    void write_master(const std::string& bytes) const;
    // Reads until count bytes came or timeout_ms passed.
    std::string read_master(size_t count, int timeout_ms) const;
    // Whatever the master can read within timeout_ms.
    std::string drain_master(int timeout_ms) const;

    // The peer hangs up.
    void close_master();

  private:
    int master_ = -1;
    std::string slave_path_;
};

// The calling thread's CPU time, in nanoseconds.
uint64_t thread_cpu_ns();
// CLOCK_MONOTONIC, in nanoseconds.
uint64_t now_ns();

}  // namespace kv::test
