// A real serial port, through the Win32 communications API.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hostlib/read_buffer.h"
#include "hostlib/windows/hang_up.h"
#include "hostlib/windows/line_settings.h"
#include "hostlib/windows/port_backend.h"

namespace pelkor {

// Shared with libPelkor.so.
using kv::hostlib::ReadBuffer;

// How long one read waits for a first byte when none has arrived; a read
// on a hung-up port waits as long before it fails.
constexpr DWORD read_wait_ms = 5;

// Puts the settings into the DCB fields the library owns.
void apply_line(DCB& dcb, const LineSettings& line);
// The PurgeComm flags of a COMM_Flush selector; 0 for an unknown selector.
DWORD purge_flags(int32_t selector);

class SerialPort final : public PortBackend {
  public:
    // Opens path (already a device path) with line; on failure returns null
    // and has recorded the reason as the last error, its result in result.
    static std::unique_ptr<SerialPort> open(const char* name, const char* path, const LineSettings& line,
                                            uint8_t break_ms, int32_t& result);
    // Puts back the settings the port had before it was opened, and closes it.
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int32_t get_config(CommConfig& config) override;
    int32_t set_config(const CommConfig& config) override;
    void send_break() override;
    int32_t write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override;
    int32_t read(void* data, uint32_t size, uint32_t& received) override;
    int32_t flush(int32_t selector) override;
    int32_t condition(uint32_t& reopened) override;
    // Waits for a call in progress, restores the port's own settings and
    // closes it; every later call fails with ERROR_INVALID_HANDLE.
    void close() override;

  private:
    SerialPort(HANDLE handle, std::string name, std::string path, const LineSettings& line, uint8_t break_ms)
        : handle_(handle), name_(std::move(name)), path_(std::move(path)), line_(line), break_ms_(break_ms) {}

    // Takes the port's own settings, then sets the library's; 0 or a
    // PELKOR_* result with the last error recorded.
    int32_t take_over(const char* verb);
    int32_t set_timeouts(uint32_t write_timeout_ms);
    // Restores what take_over found and closes the handle.
    void give_back();
    // Records the cause of a hang-up, closes the dead handle and returns the
    // cause's error code.
    int32_t hang_up(DWORD code, const char* call);
    // A working handle, reopening a hung-up port when an attempt is due; an
    // error code, after a wait of read_wait_ms, when there is none.
    int32_t usable();
    // Records a failed call on a working port and returns its code.
    int32_t call_failed(DWORD code, const char* what);

    std::mutex mutex_;  // one call at a time; close waits for the call in progress
    HANDLE handle_;
    bool closed_ = false;
    std::string name_;  // as the host gave it, for messages
    std::string path_;  // as CreateFile takes it, for reopening
    // The settings last applied: what COMM_GetConfig reports. Some ports
    // cannot read back all of them (a pseudo-terminal under Wine always
    // reads 8 data bits, no parity), and the driver must get back what the
    // host configured.
    LineSettings line_;
    uint8_t break_ms_;
    // The write constant of the port's COMMTIMEOUTS, set again only when a
    // write asks for another one.
    DWORD write_timeout_ms_ = 0;
    // What the port had before the library opened it, put back on close.
    DCB own_dcb_{};
    COMMTIMEOUTS own_timeouts_{};
    bool own_dcb_taken_ = false;
    bool own_timeouts_taken_ = false;

    std::atomic<bool> hung_up_{false};
    std::atomic<uint32_t> reopened_{0};
    DWORD hang_up_code_ = 0;
    char hang_up_text_[200] = "";
    ReopenPacer pacer_;
    ReadBuffer buffer_;
};

}  // namespace pelkor
