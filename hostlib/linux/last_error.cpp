#include "hostlib/linux/last_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kv::hostlib {
namespace {

thread_local char last_error_text[256] = "";

// glibc's strerror_r returns the text (GNU form) or fills the buffer (XSI
// form) depending on the feature macros; both forms are handled.
[[maybe_unused]] const char* strerror_result(int result, const char* buffer) {
    return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* strerror_result(const char* result, const char*) {
    return result;
}

}  // namespace

void set_last_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(last_error_text, sizeof last_error_text, format, args);
    va_end(args);
}

const char* last_error() {
    return last_error_text;
}

const char* errno_text(int error) {
    thread_local char buffer[128];
    return strerror_result(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace kv::hostlib
