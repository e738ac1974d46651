// Reading a whole file given on the command line (a tag list, a memory
// file, a configuration) as text, byte for byte.
#pragma once

#include <string>

namespace kvclient {

// False when the file cannot be opened or a read fails part way; `why`,
// when given, then says so in a few words ("it is a folder, not a file",
// "Permission denied", "No such file or directory").
bool read_text_file(const std::string& path, std::string& text, std::string* why = nullptr);

}  // namespace kvclient
