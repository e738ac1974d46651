// A serial device driven through termios: the port behind a handle from
// pelkor_open_port. When the device goes (a USB adapter pulled out, the
// master of a pseudo-terminal closed) the port stays: its calls fail, a
// receive at the pace of a quiet line, and the COMM_ calls reopen the
// device by its path, with the settings it was opened with, once it is
// back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "hostlib/linux/port_backend.h"
#include "hostlib/linux/serial_device.h"
#include "hostlib/read_buffer.h"
#include "vexon/pelkor_host.h"

namespace kv::hostlib {

class SerialPort final : public PortBackend {
  public:
    // Takes over device, opened by open_serial_device from path with settings.
    SerialPort(const SerialDevice& device, std::string path, const PelkorPortSettings& settings);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& path() const { return path_; }

    int32_t get_config(CommConfig& config) override;
    int32_t set_config(const CommConfig& config) override;
    void send_break() override;
    int32_t write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override;
    int32_t read(uint8_t* data, uint32_t size, uint32_t& received) override;
    int32_t flush(int32_t selector) override;
    int32_t condition(uint32_t& reopened) override;

  private:
    int32_t fail(const char* what, int error);
    // Records a hang-up: the calls fail from now on until the reopen.
    int32_t hung_up();
    // True when the device is there: it has not gone, or it is back and
    // has been reopened just now. Tries at most every ReopenIntervalNs.
    bool present();
    // Takes what is waiting on the line into the empty buffer, waiting a
    // little for it; 0 also when nothing came. Under read_mutex_.
    int32_t fill();
    // How long a break holds the line low at the port's current rate.
    uint64_t break_hold_ns();

    // The descriptor number stays the same for the port's life: a reopen
    // puts the new device under it (dup2), so a call running on another
    // thread never meets a closed or reused number.
    SerialDevice device_;
    const std::string path_;
    const PelkorPortSettings settings_;
    std::atomic<bool> hung_up_{false};
    std::atomic<uint32_t> reopened_{0};
    std::mutex reopen_mutex_;
    uint64_t next_reopen_ns_ = 0;  // under reopen_mutex_
    // read and flush(0) share the bytes taken from the line.
    std::mutex read_mutex_;
    std::atomic<bool> drop_buffer_{false};  // set by a reopen: the bytes are the old device's
    ReadBuffer buffer_;
    bool read_first_ = false;  // the last read found bytes piled up
};

}  // namespace kv::hostlib
