// --save is checked when kv-sim starts: a session whose memory cannot be
// written at the end is refused before it begins, not lost at exit.
#pragma once

#include <string>

namespace kv::kvsim {

// True when `path` can be written: an existing file that this user may
// write, or a new file in a folder where this user may create it (tried
// for real, and removed again). False and *error otherwise.
bool save_path_writable(const std::string& path, std::string* error);

}  // namespace kv::kvsim
