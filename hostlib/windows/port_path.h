// Serial port names as hosts give them ("COM3", "\\.\COM12") and as
// CreateFile needs them.
#pragma once

#include <string>

namespace pelkor {

// Puts "\\.\" in front of a plain name, so that COM10 and above open too;
// a name that already starts with "\\" is kept as it is.
std::string device_path(const char* name);

}  // namespace pelkor
