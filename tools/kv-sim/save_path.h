// --save: the memory kv-sim writes when it ends. The path is checked when
// kv-sim starts, so that a session whose memory cannot be saved is refused
// before it begins; at the end the memory goes to a new file beside the
// target, every write and the close checked, and is renamed over the
// target only when all of it is there: a full disk or a failed write never
// leaves half a file, nor the old one damaged, and is said, with exit 1.
#pragma once

#include <string>

namespace kv::kvsim {

// True when the memory can be saved at `path`: nothing there yet, or a
// regular file (a device such as /dev/full, or a folder, cannot be replaced
// by a saved file), in a folder where a new file can be made (tried for
// real, and removed again). False and *error otherwise.
bool save_path_writable(const std::string& path, std::string* error);

// Writes `text` to a new file beside `path` and renames it over `path`.
// False and *error when any step fails; `path` is then as it was.
bool save_file(const std::string& path, const std::string& text, std::string* error);

}  // namespace kv::kvsim
