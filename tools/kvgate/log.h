// Log lines with a level on stderr, one line per call, whole lines even
// from several threads. Nothing secret is ever passed here.
#pragma once

#include <string>

#include "config.h"

namespace kvgate {

void set_log_level(LogLevel level);
void log(LogLevel level, const std::string& message);
inline void log_error(const std::string& message) {
    log(LogLevel::Error, message);
}
inline void log_warning(const std::string& message) {
    log(LogLevel::Warning, message);
}
inline void log_info(const std::string& message) {
    log(LogLevel::Info, message);
}
inline void log_debug(const std::string& message) {
    log(LogLevel::Debug, message);
}

}  // namespace kvgate
