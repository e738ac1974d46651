// The pseudo-terminal kv-sim serves: the master side carries the bytes, the
// slave side is the host's "serial port". kv-sim keeps the slave open too,
// so that the terminal outlives a host that closes and reopens it, and so
// that it can read the host's line settings.
#pragma once

#include <cstdint>
#include <string>

namespace kv::kvsim {

class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // Creates the terminal, raw at 9600 baud; false and *error on failure.
    bool open(std::string* error);

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }

    // The output rate that the host has set on the slave, in bits per
    // second; 0 if unknown.
    uint32_t host_baud() const;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};

}  // namespace kv::kvsim
