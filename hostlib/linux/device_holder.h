// Who holds a serial device: for the "in use" message, so that the user
// knows which program to stop.
#pragma once

#include <cstddef>

namespace kv::hostlib {

// The process that holds the lock on the device at path (the program that
// opened it as its port), or else, through /proc, a process with the
// device open other than this process's descriptor own_fd (-1: none). On
// success text holds "process 1234 (picocom)" and the result is true;
// false when no holder can be seen (none, or one whose descriptors this
// user may not look at).
bool find_device_holder(const char* path, int own_fd, char* text, size_t size);

}  // namespace kv::hostlib
