// A serial device driven through termios: the port behind a handle from
// pelkor_open_port.
#pragma once

#include <termios.h>

#include <string>

#include "hostlib/linux/port_backend.h"

namespace kv::hostlib {

// What became of a request to change the line settings.
enum class ApplyOutcome { Applied, RateRefused, FramingRefused, SystemError };

class SerialPort final : public PortBackend {
  public:
    // Takes over fd, an open terminal that this process holds the lock on.
    SerialPort(int fd, std::string path);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Sets the line to config (checked by check_config) and reads the
    // result back: a device that keeps another rate or framing refused it,
    // and the previous settings are put back. error is the errno of a
    // failed system call.
    ApplyOutcome apply(const CommConfig& config, bool wait_for_output, int& error);

    const std::string& path() const { return path_; }

    int32_t get_config(CommConfig& config) override;
    int32_t set_config(const CommConfig& config) override;
    void send_break() override;
    int32_t write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override;
    int32_t read(uint8_t* data, uint32_t size, uint32_t& received) override;
    int32_t flush(int32_t selector) override;

  private:
    int32_t fail(const char* what, int error);

    int fd_;
    std::string path_;
    // A pseudo-terminal has no wire: its kernel driver always keeps 8 data
    // bits and no parity, so only the rate is checked after a change.
    bool pseudo_terminal_;
};

}  // namespace kv::hostlib
