// Reading a whole file given on the command line (a tag list, a memory
// file) as text, byte for byte.
#pragma once

#include <string>

namespace kvclient {

// False when the file cannot be opened or a read fails part way; `why`,
// when given, then says so in a few words ("no such file", "a folder, not
// a file", "permission denied").
bool read_text_file(const std::string& path, std::string& text, std::string* why = nullptr);

}  // namespace kvclient
