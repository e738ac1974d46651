// What a port handle stands for: a real serial port or the built-in
// simulator. The eight host functions reach a port only through
// this interface, so a new kind of port needs no change to them.
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"

namespace pelkor {

// Results are 0 for success, else a Win32 error code.
class PortBackend {
  public:
    virtual ~PortBackend() = default;

    virtual int32_t get_config(CommConfig& config) = 0;
    virtual int32_t set_config(const CommConfig& config) = 0;
    virtual void send_break() = 0;
    // Sends all of data within timeout_ms, or fails; written tells how much went.
    virtual int32_t write(const void* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) = 0;
    // Takes what has arrived, up to size bytes; waits a few milliseconds for
    // a first byte rather than returning at once, so that a caller polling
    // byte by byte does not spin.
    virtual int32_t read(void* data, uint32_t size, uint32_t& received) = 0;
    // Selector 1 discards unsent output, selector 0 unread input.
    virtual int32_t flush(int32_t selector) = 0;
    // PELKOR_OK while the device is there, PELKOR_HUNG_UP (with the cause as
    // the last error) from a hang-up until the port is open again; reopened
    // gets how many times it was reopened.
    virtual int32_t condition(uint32_t& reopened) {
        reopened = 0;
        return 0;
    }
    // Ends the port at once, for pelkor_close_port: a call still holding the
    // port finishes first, and later calls fail.
    virtual void close() {}
};

}  // namespace pelkor
