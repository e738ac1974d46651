// Telling a port whose device has gone from one that only failed a call,
// and pacing the attempts to open it again.
#pragma once

#include <windows.h>

#include <cstdint>

namespace pelkor {

// How often a hung-up port is tried again, at most.
constexpr uint32_t reopen_interval_ms = 500;

// Whether a failed ReadFile, ClearCommError or GetCommState with this
// error means the device behind the handle is gone (a USB adapter pulled,
// a port driver stopped), rather than a refused call on a working port.
bool is_hang_up_error(DWORD code);

// Says when the next attempt is due: the first at once, then no sooner
// than reopen_interval_ms after the one before. Unsigned millisecond
// differences, so the tick counter's wrap does not stop it.
class ReopenPacer {
  public:
    bool due(uint32_t now_ms);
    void reset() { tried_ = false; }

  private:
    bool tried_ = false;
    uint32_t last_ms_ = 0;
};

}  // namespace pelkor
