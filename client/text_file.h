// Reading a whole file given on the command line (a tag list, a memory
// file) as text, byte for byte.
#pragma once

#include <string>

namespace kvclient {

// False when the file cannot be opened or a read fails part way.
bool read_text_file(const std::string& path, std::string& text);

}  // namespace kvclient
