// The text behind pelkor_last_error: one line per failure, kept per thread
// so that a host opening ports on two threads reads its own.
#pragma once

#include <cstdint>

namespace pelkor {

// Records a printf-formatted description and returns result unchanged.
int32_t fail(int32_t result, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

const char* last_error_text();

// Frees the calling thread's text, as the thread ends.
void release_thread_error_text();

}  // namespace pelkor
