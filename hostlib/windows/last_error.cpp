#include "hostlib/windows/last_error.h"

#include <cstdarg>
#include <cstdio>

namespace pelkor {

namespace {
thread_local char last_error[256] = "";
}

int32_t fail(int32_t result, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(last_error, sizeof last_error, format, arguments);
    va_end(arguments);
    return result;
}

const char* last_error_text() {
    return last_error;
}

}  // namespace pelkor
