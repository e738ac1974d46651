// A real serial port, through the Win32 communications API.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "hostlib/windows/line_settings.h"
#include "hostlib/windows/port_backend.h"

namespace pelkor {

// How long one read waits for a first byte when none has arrived.
constexpr DWORD read_wait_ms = 5;
// How long a break is held on the line.
constexpr DWORD break_hold_ms = 250;

// Puts the settings into the DCB fields the library owns.
void apply_line(DCB& dcb, const LineSettings& line);
// The PurgeComm flags of a COMM_Flush selector; 0 for an unknown selector.
DWORD purge_flags(int32_t selector);

class SerialPort final : public PortBackend {
  public:
    // Opens path (already a device path) with line; on failure returns null
    // and has recorded the reason as the last error, its result in result.
    static std::unique_ptr<SerialPort> open(const char* name, const char* path, const LineSettings& line,
                                            int32_t& result);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int32_t get_config(CommConfig& config) override;
    int32_t set_config(const CommConfig& config) override;
    void send_break() override;
    int32_t write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) override;
    int32_t read(void* data, uint32_t size, uint32_t& received) override;
    int32_t flush(int32_t selector) override;

  private:
    SerialPort(HANDLE handle, const LineSettings& line) : handle_(handle), line_(line) {}
    int32_t set_write_timeout(uint32_t timeout_ms);

    HANDLE handle_;
    // The settings last applied: what COMM_GetConfig reports. Some ports
    // cannot read back all of them (a pseudo-terminal under Wine always
    // reads 8 data bits, no parity), and the driver must get back what the
    // host configured.
    LineSettings line_;
    // The write constant of the port's COMMTIMEOUTS, set again only when a
    // write asks for another one.
    DWORD write_timeout_ms_ = 0;
};

}  // namespace pelkor
