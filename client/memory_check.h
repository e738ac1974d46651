// Whether the text of a memory file (the format kv-sim and the built-in
// simulator load) loads, checked with the simulator's own loader, so that
// a program can refuse a bad file before it opens anything.
#pragma once

#include <string>
#include <string_view>

namespace kvclient {

// An empty text when it loads; else what is wrong, naming its line
// ("line 3: bad value \"65536\"").
std::string memory_text_problem(std::string_view text);

}  // namespace kvclient
