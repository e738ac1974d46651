// The serial device's terminal settings as they were before kvgate took
// the port, put back after it has closed it: the next program to open the
// device finds it as it was left.
#pragma once

#include <termios.h>

#include <string>

namespace kvgate {

class SavedPortSettings {
  public:
    // False (nothing saved) when the device cannot be opened or is no terminal.
    bool save(const std::string& path);
    // Puts the saved settings back; false when that failed.
    bool restore() const;

  private:
    std::string path_;
    termios settings_{};
    bool saved_ = false;
};

}  // namespace kvgate
