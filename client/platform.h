// The few things the client needs from the operating system, behind one
// seam: loading a shared library, finding a symbol in it, the executable's
// own folder and a pause. platform_posix.cpp and platform_windows.cpp
// implement it; nothing else in the client includes a system header for
// these.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace kvclient::platform {

// Shared-library file names on this system.
extern const char* const driver_module_name;  // libvexon_Keyence_KV1000.so / vexon_Keyence_KV1000.dll
extern const char* const host_library_name;   // libPelkor.so / Pelkor.dll
extern const char path_separator;

// An opaque handle; null when loading failed.
using LibraryHandle = void*;

// Loads a library so that libraries loaded after it that need it by name
// use this copy. `error` receives the loader's one-line reason on failure.
LibraryHandle load_library(const std::string& path, std::string& error);

void* find_symbol(LibraryHandle library, const char* name);

// Gives back a handle of load_library; the library goes once nothing else
// holds it.
void unload_library(LibraryHandle library);

// The full path of a loaded library as the loader found it; empty when the
// system does not tell.
std::string library_path(LibraryHandle library);

// The folder holding the running executable, without a trailing separator;
// empty when the system does not tell.
std::string executable_directory();

// The folder holding the binary this code is linked into: the executable's
// for a program, the shared library's own when the client library is one
// (a C API loaded by Python, whatever the interpreter's folder); empty when
// the system does not tell.
std::string code_directory();

bool file_exists(const std::string& path);

void sleep_ms(uint32_t milliseconds);

// Held around each load, copy and unload and each question to the system
// loader about a loaded library: sessions open and close on several threads
// at once, and what the loader keeps of a library is read outside its call.
std::mutex& loader_lock();

}  // namespace kvclient::platform
