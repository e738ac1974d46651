/*
 * Prefixes plain port names for CreateFile: COM12 becomes \\.\COM12.
 */
#include "hostlib/windows/port_path.h"

namespace pelkor {

std::string device_path(const char* name) {
    const std::string given(name);
    if (given.rfind("\\\\", 0) == 0) {
        return given;
    }
    return "\\\\.\\" + given;
}

}  // namespace pelkor
