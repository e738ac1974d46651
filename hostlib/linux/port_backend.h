// What a port behind a handle must do. The handle table hands every COMM_
// call to one of these; a serial device (termios) and the built-in
// simulator are the two kinds.
//
// Results follow the COMM_ functions: 0 on success, otherwise a positive
// errno value that says what went wrong (the driver records the low byte of
// a read error in its packet trace).
#pragma once

#include <cstdint>

#include "vexon/kv1000.h"

namespace kv::hostlib {

class PortBackend {
  public:
    virtual ~PortBackend() = default;

    virtual int32_t get_config(CommConfig& config) = 0;
    virtual int32_t set_config(const CommConfig& config) = 0;
    // Holds the line low for a break.
    virtual void send_break() = 0;
    // Writes all of data within timeout_ms; written is what went out.
    virtual int32_t write(const uint8_t* data, uint32_t length, uint32_t& written, uint32_t timeout_ms) = 0;
    // Waits a few milliseconds at most for data; received 0 is not an error.
    virtual int32_t read(uint8_t* data, uint32_t size, uint32_t& received) = 0;
    // 0 drops received input, 1 drops output not yet sent.
    virtual int32_t flush(int32_t selector) = 0;
    // PELKOR_OK while the device is there, PELKOR_HUNG_UP after it has gone
    // and until it is reopened; reopened counts the reopens.
    virtual int32_t condition(uint32_t& reopened) {
        reopened = 0;
        return 0;
    }
};

}  // namespace kv::hostlib
